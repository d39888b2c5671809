// ovalface-cli: the window's operations on picture files, for scripts and batches.
#include <QtGlobal>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "image/user_error.h"

namespace {

const char* const kUsage =
    "usage:\n"
    "  ovalface-cli detect PICTURE... [--min N] [--max N] [--src-out FILE|DIR] [--map-out FILE|DIR]\n"
    "                     [--score-map FILE|DIR] [--threads N]\n"
    "  ovalface-cli find PICTURE... [--skin crcb|hsv|none] [--min-size PX] [--max-size PX]\n"
    "                   [--faces N] [--src-out FILE|DIR] [--score-map FILE|DIR]\n"
    "  ovalface-cli eval ANNOTATIONS --root DIR [--ext .bmp] [--report DIR] [find options]\n"
    "  ovalface-cli edges|bw|hsv|crcb PICTURE -o FILE [--threads N]\n"
    "  ovalface-cli outline A [B]\n"
    "  ovalface-cli info PICTURE\n"
    "  ovalface-cli convert PICTURE -o FILE\n"
    "\n"
    "Pictures: .bmp, .ico, .emf, .wmf. Output pictures: .bmp (24-bit) or .png;\n"
    "-o - writes a .bmp to standard output.\n"
    "--threads: threads per picture (default: every core); results do not depend on it.\n"
    "Exit status: 0 success, 1 a picture failed, 2 usage error.\n";

// Qt's own diagnostics (a reader's warnings on a damaged picture) are not the
// user's business here: the command line prints only results and its own messages.
void quietQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

int dispatch(const std::string& command, const std::vector<std::string>& words) {
  if (command == "info") return cmdInfo(words);
  if (command == "convert") return cmdConvert(words);
  if (command == "detect") return cmdDetect(words);
  if (command == "outline") return cmdOutline(words);
  if (command == "find") return cmdFind(words);
  if (command == "eval") return cmdEval(words);
  if (command == "edges" || command == "bw" || command == "hsv" || command == "crcb")
    return cmdMap(command, words);
  throw UsageError("unknown command " + command);
}

}  // namespace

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
  const std::string command = words[0];
  words.erase(words.begin());
  // No application object: metafiles (the one thing that needed its fonts) are
  // drawn by their own helper program.
  qInstallMessageHandler(quietQtMessages);
  try {
    return dispatch(command, words);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ovalface-cli: %s\n\n%s", e.what(), kUsage);
    return 2;
  } catch (const UserError& e) {
    std::fprintf(stderr, "%s\n", e.detailed().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovalface-cli: %s\n", e.what());
    return 1;
  }
}
