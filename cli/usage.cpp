#include "cli/usage.h"

#include <CLI/CLI.hpp>
#include <charconv>

#include "cli/text_out.h"

void refuseUnknownOptions(const CLI::App& command) {
  for (const std::string& word : command.remaining()) {
    if (word == "--") continue;
    if (word.size() > 1 && word[0] == '-') throw UsageError("unknown option " + word);
  }
}

std::string usageMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (e.get_name() == "ArgumentMismatch" && what.find(": ") != std::string::npos) {
    const std::string option = what.substr(0, what.find(": "));
    if (what.find("missing") != std::string::npos) return "option " + option + " needs a value";
    return "option " + option + " takes one value";
  }
  return what;  // "Could not convert: --jobs = x"
}

int wholeNumber(const std::string& option, const std::string& text, int least) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least)
    throw UsageError(option + " needs a whole number of " + std::to_string(least) +
                     " or more, not '" + printable(text) + "'");
  return value;
}
