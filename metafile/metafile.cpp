#include "metafile/metafile.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/little_endian.h"
#include "image/plugin.h"
#include "image/user_error.h"
#include "metafile/sandbox.h"
#include "metafile/scan.h"

namespace {

// Wall clock for one drawing, decoding included; the helper's processor time
// is capped just above it.
constexpr std::chrono::milliseconds kDrawingTime{10000};
constexpr const char* kHelperName = "ovalface-metafile";

[[noreturn]] void invalid() { throw UserError("Metafile is not valid"); }

bool isExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// The helper program, in the program's module folder (image/plugin.h), which
// no one but root or the caller may write.
const std::string& helperPath() {
  static const std::string path = [] {
    const std::string helper = moduleFolder() + kHelperName;
    return moduleFolderProblem().empty() && isExecutable(helper) ? helper : std::string(kHelperName);
  }();
  return path;
}

bool sizeAllowed(std::uint32_t width, std::uint32_t height) {
  return width != 0 && height != 0 && width <= std::uint32_t(metafileMaxSide) &&
         height <= std::uint32_t(metafileMaxSide) && std::int64_t{width} * height <= metafileMaxPixels;
}

struct Drawing {
  QSize natural;  // the size the file's drawing has unscaled
  QImage image;   // natural, or scaled down to fit the box
};

Drawing drawInHelper(const QByteArray& bytes, MetafileFormat format, QSize box) {
  std::vector<std::string> arguments = {format == MetafileFormat::Enhanced ? "emf" : "wmf"};
  if (box.isValid()) {
    arguments.push_back(std::to_string(box.width()));
    arguments.push_back(std::to_string(box.height()));
  }
  const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                            std::size_t(bytes.size()));
  SandboxRun run(helperPath(), arguments, input, kDrawingTime);
  if (!run.started())
    throw UserError("Cannot start the metafile drawing program " + helperPath());
  std::uint8_t header[16];
  if (!run.read(header, sizeof header)) invalid();
  const std::uint32_t naturalWidth = readU32LE(header), naturalHeight = readU32LE(header + 4);
  const std::uint32_t width = readU32LE(header + 8), height = readU32LE(header + 12);
  if (!sizeAllowed(naturalWidth, naturalHeight) || !sizeAllowed(width, height) ||
      width > naturalWidth || height > naturalHeight)
    invalid();
  if (box.isValid() ? (int(width) > box.width() || int(height) > box.height())
                    : (width != naturalWidth || height != naturalHeight))
    invalid();
  Drawing drawing{QSize(int(naturalWidth), int(naturalHeight)),
                  QImage(int(width), int(height), QImage::Format_RGB32)};
  QImage& image = drawing.image;
  if (image.isNull()) invalid();
  for (int y = 0; y < image.height(); ++y) {
    if (!run.read(image.scanLine(y), std::size_t(width) * 4)) invalid();
  }
  if (!run.finish()) invalid();
  return drawing;
}

}  // namespace

QImage renderMetafile(const QByteArray& bytes, MetafileFormat format) {
  return drawInHelper(bytes, format, QSize()).image;
}

QImage renderMetafile(const QByteArray& bytes, MetafileFormat format, QSize box) {
  if (!box.isValid() || box.isEmpty()) invalid();
  return drawInHelper(bytes, format, box).image;
}

QSize metafileSize(const QByteArray& bytes, MetafileFormat format) {
  return drawInHelper(bytes, format, QSize(1, 1)).natural;
}

QImage renderEnhancedMetafile(const QByteArray& bytes) {
  return renderMetafile(bytes, MetafileFormat::Enhanced);
}

QImage renderMetafile(const QByteArray& bytes) { return renderMetafile(bytes, MetafileFormat::Plain); }
