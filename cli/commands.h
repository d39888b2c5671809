#pragma once
// ovalface-cli commands, parsed with CLI11. Each add function puts its
// subcommands on the application and their work in the table; the work runs
// after parsing and returns the exit status: 0 success, 1 a picture failed,
// 2 usage error (UsageError).
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// Wrong command line; what() says what is wrong. Exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CommandTable = std::map<const CLI::App*, std::function<int()>>;

void addPictureCommands(CLI::App& app, CommandTable& table);  // info, convert
void addFaceCommands(CLI::App& app, CommandTable& table);     // detect, outline
void addMapCommands(CLI::App& app, CommandTable& table);      // edges, bw, hsv, crcb
void addFinderCommands(CLI::App& app, CommandTable& table);   // find
void addEvalCommand(CLI::App& app, CommandTable& table);      // eval

// A parsed command's positional words and --options with their values.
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

// detect --score-map: the exact search's score picture of `original` (the
// picture before the run drew on it) over the run's outlines, with the winner
// drawn, written to `target`.
struct THead;
struct TOutline;
class Bitmap;
void writeExactScorePicture(const Bitmap& original, std::span<const TOutline> table,
                            const THead& head, bool found, const std::string& target);

// Options the parser did not know are left on the command: the first one is a
// UsageError("unknown option X"); a word after the picture limit is not.
void refuseUnknownOptions(const CLI::App& command);
