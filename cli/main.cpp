// ovalface-cli: the window's operations on picture files, for scripts and batches.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "image/user_error.h"

namespace {

// A usage error: the problem on one line, then where to read more; the
// window's own message alone, as the window shows it.
int usageFailure(const UsageError& e, const std::string& command) {
  const std::string message = printable(e.what());
  if (e.windowWords())
    std::fprintf(stderr, "%s\n", message.c_str());
  else
    std::fprintf(stderr, "ovalface-cli: %s\nsee 'ovalface-cli %s--help'\n", message.c_str(),
                 command.empty() ? "" : (command + " ").c_str());
  return 2;
}

// help, help COMMAND, help --man.
int runHelp(const CommandTable& commands, const std::vector<std::string>& words) {
  if (words.size() == 1) {
    std::fputs(overallUsage(commands).c_str(), stdout);
    return 0;
  }
  if (words.size() == 2 && words[1] == "--man") {
    std::fputs(manPage(commands).c_str(), stdout);
    return 0;
  }
  const Command* command = words.size() == 2 ? findCommand(commands, words[1]) : nullptr;
  if (!command)
    return usageFailure(UsageError(words.size() == 2 ? "unknown command " + words[1]
                                                     : "help takes one command name"),
                        "");
  std::fputs(commandHelp(*command).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // The detectors allocate and free a few large arrays per pyramid level and
  // per picture. By default glibc gives each such array fresh pages from the
  // kernel (mmap above 128 KiB, and trims the heap after large frees), so
  // every level pays its page faults again; measured on the face set, over a quarter
  // of the hog detector's CPU time went to the kernel. Keeping freed memory
  // in the heap lets later levels and pictures reuse it: about 15 % fewer page
  // faults and less CPU per picture, with no change in any result.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest allowed value
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  const std::vector<std::string> words(argv + 1, argv + argc);
  CLI::App app("ovalface-cli");
  app.set_help_flag();
  const CommandTable commands = allCommands(app);
  if (words.empty()) {
    std::fputs(overallUsage(commands).c_str(), stderr);
    return 2;
  }
  if (words[0] == "--help" || words[0] == "-h") {
    std::fputs(overallUsage(commands).c_str(), stdout);
    return 0;
  }
  if (words[0] == "help") return runHelp(commands, words);
  if (words[0] == "--version") {
    std::printf("ovalface-cli %s\n", OVALFACE_VERSION);
    return 0;
  }
  const Command* command = findCommand(commands, words[0]);
  if (!command) return usageFailure(UsageError("unknown command " + words[0]), "");
  // No Qt here: icons and metafiles are read by the picture module, which
  // keeps Qt's own diagnostics off stderr (picture/gui_reader.h).
  try {
    // CLI11's vector overload takes the words last first: it consumes them from
    // the back of the vector.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      std::fputs(commandHelp(*command).c_str(), stdout);
      return 0;
    } catch (const CLI::ParseError& e) {
      throw UsageError(usageMessage(e));
    }
    return command->run();
  } catch (const UsageError& e) {
    return usageFailure(e, words[0]);
  } catch (const UserError& e) {
    std::fprintf(stderr, "%s\n", printable(e.detailed()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovalface-cli: %s\n", printable(e.what()).c_str());
    return 1;
  }
}
