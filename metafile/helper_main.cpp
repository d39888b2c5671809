// ovalface-metafile: draws one metafile for ovalface's programs, confined.
//
//   ovalface-metafile emf|wmf [MAX_WIDTH MAX_HEIGHT] <FILE >PIXELS
//
// Reads the file from standard input (a descriptor the caller opened), opens the
// font and whatever else drawing needs (already unable to change any file), then
// confines itself fully (metafile/confine.h) before any byte of the file reaches
// a decoding library. Output on success,
// exit status 0: the natural width and height, then the drawn width and height
// (smaller when scaled to fit MAX_WIDTH x MAX_HEIGHT), as little-endian 32-bit
// words, then the drawn rows top-down, each pixel a native 32-bit 0xFFRRGGBB
// word. Any other exit status: the file could not be drawn and the output
// means nothing. The caller (metafile/metafile.cpp) bounds the wall-clock time
// and kills the process group.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "metafile/confine.h"
#include "metafile/draw.h"

namespace {

// The largest file a picture loader hands over (see picture/picture.cpp).
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool readInput(std::vector<std::uint8_t>& bytes) {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0 || info.st_size < 0 ||
      std::size_t(info.st_size) > kMaxInputBytes) {
    return false;
  }
  bytes.resize(std::size_t(info.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = read(STDIN_FILENO, bytes.data() + have, bytes.size() - have);
    if (got <= 0) return false;
    have += std::size_t(got);
  }
  return true;
}

bool sendImage(const QImage& image, QSize natural) {
  std::uint8_t header[16];
  const auto put = [&](int at, int v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i));
  };
  put(0, natural.width());
  put(4, natural.height());
  put(8, image.width());
  put(12, image.height());
  if (std::fwrite(header, 1, sizeof header, stdout) != sizeof header) return false;
  const std::size_t rowBytes = std::size_t(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y) {
    if (std::fwrite(image.constScanLine(y), 1, rowBytes, stdout) != rowBytes) return false;
  }
  return std::fflush(stdout) == 0;
}

bool parseBox(int argc, char** argv, QSize& box) {
  if (argc == 2) return true;
  if (argc != 4) return false;
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width <= 0 || height <= 0) return false;
  box = QSize(width, height);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the caller, whatever happens to it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 1;
  if (argc < 2) return 2;
  const bool enhanced = std::strcmp(argv[1], "emf") == 0;
  if (!enhanced && std::strcmp(argv[1], "wmf") != 0) return 2;
  QSize box;
  if (!parseBox(argc, argv, box)) return 2;

  // Whatever Qt and fontconfig do at start-up, they change no file.
  if (!forbidChanges()) return 1;
  std::vector<std::uint8_t> bytes;
  if (!readInput(bytes)) return 1;
  // Enhanced metafiles are drawn by Qt SVG, whose text needs an application
  // object; it is never destroyed (the process ends with _exit).
  if (enhanced) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    new QGuiApplication(qtArgc, qtArgv);
  }
  prepareDrawing();
  if (!confineProcess(ConfineLimits{})) return 1;

  bool sent = false;
  try {
    drawMetafile(bytes, enhanced ? MetafileFormat::Enhanced : MetafileFormat::Plain, box,
                 [&](const QImage& image, QSize natural) {
                   sent = image.format() == QImage::Format_RGB32 && sendImage(image, natural);
                 });
  } catch (const std::exception&) {
  }
  // _exit: no exit handlers of the libraries run once the drawing is sent.
  _exit(sent ? 0 : 1);
}
