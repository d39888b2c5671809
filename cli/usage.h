#pragma once
// The command line's parsing helpers, shared by main.cpp and every command:
// the usage error, options the parser left over, whole numbers in the command
// line's own words. Commands include this file, never main.cpp's.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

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

// A parsed command's positional words and --options with their values, read
// back from the parser by name (eval reads its options this way; the other
// commands bind theirs into a struct).
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string get(const std::string& name, const std::string& fallback = {}) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};
// What the parser found for `command`: every positional word, and the last
// value of every option given.
Args parsedArgs(const CLI::App& command);
