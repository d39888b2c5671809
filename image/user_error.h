#pragma once
#include <stdexcept>
#include <string>
#include <utility>

// A failure the user should read; what() is the whole message, word for word.
// Thrown where the problem is known; caught only by the window's application
// object (error box) and by the command line (stderr, exit 1).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // `message` is the text the window shows as it is; `reason` says why, for the
  // command line, which adds it ("Cannot open file /a/b.bmp: it is a folder").
  UserError(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }
  // The message followed by its reason, when there is one.
  std::string detailed() const {
    return reason_.empty() ? std::string(what()) : std::string(what()) + ": " + reason_;
  }

 private:
  std::string reason_;
};
