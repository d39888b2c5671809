#pragma once
#include <stdexcept>

// A failure the user should read; what() is the whole message, word for word.
// Thrown where the problem is known; caught only by the window's application
// object (error box) and by the command line (stderr, exit 1).
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
