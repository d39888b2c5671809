#include "picture/image_file.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

#include "image/bmp.h"
#include "image/user_error.h"

namespace {

QString fullPath(const QString& path) {
  return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
  throw UserError(("Cannot write file " + fullPath(path) + ": " + reason).toStdString());
}

// Both writers go through a temporary file, so a failed write leaves any old file intact.
void writeBmp(const Bitmap& image, const QString& path) {
  const std::vector<std::uint8_t> bytes = encodeBmp24(image);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) cannotWrite(path, file.errorString());
  const qint64 size = qint64(bytes.size());
  if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
    cannotWrite(path, file.errorString());
  if (!file.commit()) cannotWrite(path, file.errorString());
}

void writePng(const Bitmap& image, const QString& path) {
  // PNG has no way to hold a picture without pixels.
  if (image.empty()) cannotWrite(path, "a PNG picture cannot be empty (0 x 0)");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) cannotWrite(path, file.errorString());
  QImageWriter writer(&file, "png");
  if (!writer.write(toQImage(image))) cannotWrite(path, writer.errorString());
  if (!file.commit()) cannotWrite(path, file.errorString());
}

}  // namespace

QImage toQImage(const Bitmap& image, QSize limit) {
  const int width = std::min(image.width(), limit.width());
  const int height = std::min(image.height(), limit.height());
  if (width <= 0 || height <= 0) return {};
  QImage out(width, height, QImage::Format_RGB888);
  if (out.isNull()) throw UserError("Not enough memory for the picture");
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = image.row(y);  // blue, green, red
    std::uint8_t* dst = out.scanLine(y);     // red, green, blue
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}

void saveBitmap(const Bitmap& image, const QString& path) {
  const QString extension = QFileInfo(path).suffix();
  const QString kind = extension.toLower();
  if (kind == "bmp") return writeBmp(image, path);
  if (kind == "png") return writePng(image, path);
  cannotWrite(path, "unknown picture file extension (." + extension + "), use .bmp or .png");
}
