// ovalface-cli: the window's operations on picture files, for scripts and batches.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/text_out.h"
#include "image/user_error.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  ovalface-cli detect PICTURE... [--min N] [--max N] [--src-out FILE|DIR] [--map-out FILE|DIR]\n"
    "                     [--score-map FILE|DIR] [--timeout SECONDS] [--jobs N] [--from LIST]\n"
    "                     [--threads N]\n"
    "  ovalface-cli find PICTURE... [--skin crcb|hsv|none] [--min-size PX] [--max-size PX]\n"
    "                   [--faces N] [--src-out FILE|DIR] [--score-map FILE|DIR] [--jobs N]\n"
    "                   [--from LIST]\n"
    "  ovalface-cli eval ANNOTATIONS --root DIR [--detector NAME,NAME...] [--ext .bmp] [--report DIR]\n"
    "                   [--roc DIR] [--skin ...] [--min-size PX] [--max-size PX] [--faces N]\n"
    "  ovalface-cli edges|bw|hsv|crcb PICTURE... -o FILE|DIR [--jobs N] [--from LIST] [--threads N]\n"
    "  ovalface-cli convert PICTURE... -o FILE|DIR [--jobs N] [--from LIST]\n"
    "  ovalface-cli outline A [B]\n"
    "  ovalface-cli info PICTURE\n"
    "  ovalface-cli --help | --version\n"
    "\n"
    "detect: --min N and --max N are the smallest and largest radius searched\n"
    "(default 16 and 25, at most 25 radii); --timeout SECONDS stops the search of a\n"
    "picture after that time.\n"
    "Several pictures need -o, --src-out and --map-out to name folders (an existing\n"
    "one, or a name ending in /); each result is named after its picture.\n"
    "--jobs N works on N pictures at once (0: one per core; output keeps the input\n"
    "order); --from LIST reads more pictures from LIST, one per line (- for stdin).\n"
    "--threads N: threads inside one picture (default: every core with one job, 1 with\n"
    "several); results do not depend on it. -o - writes a .bmp to standard output.\n"
    "-- ends the options, for a picture whose name starts with -.\n"
    "\n"
    "eval: runs each detector named (default: find's default detector) on the annotated\n"
    "pictures (ROOT/PATH.EXT, FDDB's ellipse list) and prints a line per picture and a\n"
    "summary per detector; --roc DIR writes DIR/<detector>/DiscROC.txt and ContROC.txt,\n"
    "--report DIR the pictures with faces drawn and DIR/summary/ (page, ROC curves).\n"
    "\n"
    "Pictures: .bmp, .jpg, .jpeg, .png, .webp, .tif, .tiff (told apart by content), .ico, .emf,\n"
    ".wmf; a folder stands for its pictures (not its subfolders'), in name order; - is standard\n"
    "input. Output pictures: .bmp (24-bit) or .png.\n"
    "Exit status: 0 success, 1 a picture failed, 2 usage error.\n";

// The parser's refusals in the command line's own words.
std::string usageMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (e.get_name() == "ArgumentMismatch" && what.find(": ") != std::string::npos) {
    const std::string option = what.substr(0, what.find(": "));
    if (what.find("missing") != std::string::npos) return "option " + option + " needs a value";
    return "option " + option + " takes one value";
  }
  if (e.get_name() == "ConversionError") return what;  // "Could not convert: --jobs = x"
  return what;
}

}  // namespace

Args parsedArgs(const CLI::App& command) {
  Args args;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) {
      const std::vector<std::string>& words = option->results();
      args.positional.insert(args.positional.end(), words.begin(), words.end());
    } else if (option->count() && !option->results().empty()) {
      args.options[option->get_name()] = option->results().back();
    }
  }
  return args;
}

void refuseUnknownOptions(const CLI::App& command) {
  for (const std::string& word : command.remaining()) {
    if (word == "--") continue;
    if (word.size() > 1 && word[0] == '-')
      throw UsageError("unknown option " + word + "");
  }
}

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (words[0] == "--version") {
    std::printf("ovalface-cli %s\n", OVALFACE_VERSION);
    return 0;
  }
  CLI::App app("ovalface-cli");
  app.set_help_flag();
  CommandTable table;
  addFaceCommands(app, table);
  addMapCommands(app, table);
  addPictureCommands(app, table);
  addFinderCommands(app, table);
  addEvalCommand(app, table);
  bool known = false;
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    known = known || command->get_name() == words[0];
    command->allow_extras();
    command->set_help_flag("-h,--help");
    for (CLI::Option* option : command->get_options())
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // No Qt here: icons and metafiles are read by the picture module, which
  // keeps Qt's own diagnostics off stderr (picture/gui_reader.h).
  try {
    if (!known)
      throw UsageError("unknown command " + words[0]);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      std::fputs(kUsage, stdout);
      return 0;
    } catch (const CLI::ParseError& e) {
      throw UsageError(usageMessage(e));
    }
    return table.at(app.get_subcommands().front())();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ovalface-cli: %s\n\n%s", printable(e.what()).c_str(), kUsage);
    return 2;
  } catch (const UserError& e) {
    std::fprintf(stderr, "%s\n", printable(e.detailed()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovalface-cli: %s\n", printable(e.what()).c_str());
    return 1;
  }
}
