#pragma once
// ovalface-cli's commands. Each command is a CLI11 subcommand whose options
// are bound into that command's own options struct and described where they
// are added; the same descriptions make `COMMAND --help`, `help COMMAND` and
// the manual page (help.h). A command's work runs after parsing and returns
// the exit status: 0 success, 1 a picture failed, 2 a usage error (thrown as
// UsageError, usage.h), 3 `find --query` found no face.
//
// A new command: a cmd_NAME.cpp with an add function below that makes the
// subcommand (description, footer, options with descriptions), binds its
// options into a struct, and puts a Command with its synopsis and work in the
// table; helpers only it uses stay in its file.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

struct Command {
  Command(CLI::App* app_, std::string synopsis_, std::function<int()> run_, std::function<std::string()> now_ = {})
      : app(app_), synopsis(std::move(synopsis_)), run(std::move(run_)), now(std::move(now_)) {}
  CLI::App* app = nullptr;  // name, description, footer and options
  std::string synopsis;     // the words after the name: "PICTURE... -o FILE|DIR [--jobs N]"
  std::function<int()> run;
  // What holds on this machine now (find: the detector in use without
  // --detector, and why): shown by --help after the footer, never in the manual.
  std::function<std::string()> now;
  // The exit statuses it can give, as its help lists them (kNoFaceStatus
  // only for find).
  std::vector<int> exitStatuses{0, 1, 2};
};
using CommandTable = std::vector<Command>;

void addFaceCommands(CLI::App& app, CommandTable& table);     // detect, outline (cmd_face.cpp)
void addFindCommand(CLI::App& app, CommandTable& table);      // find (cmd_find.cpp)
void addEvalCommand(CLI::App& app, CommandTable& table);      // eval (cmd_eval.cpp)
void addMapCommands(CLI::App& app, CommandTable& table);      // edges, bw, hsv, crcb, convert (cmd_maps.cpp)
void addPictureCommands(CLI::App& app, CommandTable& table);  // info (cmd_picture.cpp)
void addModelsCommand(CLI::App& app, CommandTable& table);    // models (cmd_models.cpp)

// Every command, in the order help lists them; each option set to take the
// last of repeated values, unknown options left for refuseUnknownOptions.
CommandTable allCommands(CLI::App& app);

// Exit status of `find --query` when no picture holds a face.
constexpr int kNoFaceStatus = 3;
