#include "picture/metafile.h"

#include <QGuiApplication>

#include <cstring>
#include <span>

#include "image/user_error.h"
#include "picture/metafile_libs.h"
#include "picture/metafile_sandbox.h"
#include "picture/metafile_scan.h"
#include "picture/metafile_svg.h"

namespace {

[[noreturn]] void invalid() { throw UserError("Metafile is not valid"); }

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

// Bounds on the converter's SVG, which Qt parses and draws on the calling
// thread: about ten seconds of drawing at most.
constexpr std::size_t kMaxSvgBytes = std::size_t{64} << 20;
constexpr int kMaxSvgElements = 250000;

std::uint32_t wordAt(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

// gd pixels: 0xAARRGGBB with AA a 7-bit transparency (0 opaque, 127 clear),
// composed on white.
QRgb onWhite(std::uint32_t pixel) {
  const int clear = static_cast<int>((pixel >> 24) & 0x7F);
  const auto channel = [clear](std::uint32_t v) {
    return static_cast<int>((v * (127 - clear) + 255 * clear + 63) / 127);
  };
  return qRgb(channel((pixel >> 16) & 0xFF), channel((pixel >> 8) & 0xFF), channel(pixel & 0xFF));
}

QImage imageFromPixels(const std::string& data, const WmfLayout& layout) {
  if (data.size() < 8) invalid();
  const std::uint32_t width = wordAt(data, 0);
  const std::uint32_t height = wordAt(data, 4);
  if (width == 0 || height == 0 || width > metafileMaxSide || height > metafileMaxSide ||
      std::int64_t{width} * height > metafileMaxPixels ||
      data.size() != 8 + std::size_t{width} * height * 4) {
    invalid();
  }
  if (!layout.sizeFromContent && (int(width) != layout.width || int(height) != layout.height)) {
    invalid();
  }
  QImage image(int(width), int(height), QImage::Format_RGB32);
  if (image.isNull()) invalid();
  const char* pixels = data.data() + 8;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x, pixels += 4) {
      std::uint32_t pixel;
      std::memcpy(&pixel, pixels, 4);
      row[x] = onWhite(pixel);
    }
  }
  return image;
}

}  // namespace

QImage renderEnhancedMetafile(const QByteArray& bytes) {
  const std::span<const std::uint8_t> file = bytesOf(bytes);
  const EmfLayout layout = scanEnhancedMetafile(file);
  SandboxLimits limits;
  limits.maxOutput = kMaxSvgBytes;
  const auto svg = runSandboxed(
      [&](int fd) { return writeEnhancedMetafileSvg(file.first(layout.length), fd); }, limits);
  if (!svg) invalid();
  // Qt has fonts only in a GUI application; elsewhere (a command line) the
  // drawing goes without its text rather than stopping the program.
  const bool fonts = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  const QByteArray clean =
      sanitizeSvg(QByteArray(svg->data(), static_cast<qsizetype>(svg->size())), kMaxSvgElements, fonts);
  if (clean.isEmpty()) invalid();
  return renderSvgOnWhite(clean, QSize(layout.width, layout.height),
                          QPointF(layout.boundsX, layout.boundsY));
}

QImage renderMetafile(const QByteArray& bytes) {
  const std::span<const std::uint8_t> file = bytesOf(bytes);
  const WmfLayout layout = scanMetafile(file);
  const std::string& font = defaultFontFile();  // looked up here: the child only opens it
  SandboxLimits limits;
  limits.maxOutput = 8 + static_cast<std::size_t>(metafileMaxPixels) * 4;
  const auto pixels = runSandboxed(
      [&](int fd) { return writeMetafilePixels(file, layout, font, fd); }, limits);
  if (!pixels) invalid();
  return imageFromPixels(*pixels, layout);
}
