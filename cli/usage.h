#pragma once
// The command line's parsing helpers, shared by main.cpp and every command:
// the usage error, options the parser left over, whole numbers in the command
// line's own words. Commands include this file, never main.cpp's.
#include <stdexcept>
#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

// Wrong command line; what() says what is wrong. Exit status 2. The message is
// printed after "ovalface-cli: ", or as it is when it is the window's own
// message (a radius the window would refuse, word for word).
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message, bool windowWords = false)
      : std::runtime_error(message), windowWords_(windowWords) {}
  bool windowWords() const { return windowWords_; }

 private:
  bool windowWords_;
};

// Options the parser did not know are left on the command: the first one is a
// UsageError("unknown option X"); a word after -- is not.
void refuseUnknownOptions(const CLI::App& command);

// The parser's refusals in the command line's own words.
std::string usageMessage(const CLI::ParseError& error);

// `text` as a whole number from `least` up; UsageError "<option> needs a whole
// number of <least> or more, not '<text>'" otherwise.
int wholeNumber(const std::string& option, const std::string& text, int least = 0);
