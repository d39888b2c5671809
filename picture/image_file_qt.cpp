// Working images handed to Qt, and saved under a name as Qt has it.
#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/user_error.h"
#include "picture/image_file.h"

QImage toQImage(const Bitmap& image, QSize limit) {
  const int width = std::min(image.width(), limit.width());
  const int height = std::min(image.height(), limit.height());
  if (width <= 0 || height <= 0) return {};
  QImage out(width, height, QImage::Format_RGB888);
  if (out.isNull()) throw UserError("Not enough memory for the picture");
  // Memory never written is black and is not read: reading it would make the
  // system back it, a page per row of a huge, mostly missing picture.
  const std::vector<bool> written = image.pixelPagesWritten();
  const std::size_t wanted = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* dst = out.scanLine(y);  // red, green, blue
    // Black first: a piece may end inside a pixel, whose channels are swapped
    // across the piece boundary, so no piece may clear bytes after it.
    std::memset(dst, 0, wanted);
    std::size_t done = 0;
    image.rowPieces(written, y, [&](const std::uint8_t* src, std::size_t n) {  // blue, green, red
      n = std::min(n, wanted - std::min(wanted, done));
      for (std::size_t i = 0; src && i < n; ++i) {
        const std::size_t at = done + i;
        dst[at - at % 3 + 2 - at % 3] = src[i];
      }
      done += n;
    });
  }
  return out;
}

void saveBitmap(const Bitmap& image, const QString& path) {
  saveBitmap(image, std::filesystem::path(QFile::encodeName(path).toStdString()));
}
