#pragma once
// Writing working images to files and handing them to Qt.
#include <QImage>
#include <QSize>
#include <QString>
#include <climits>
#include <filesystem>

#include "image/bitmap.h"

// The one way from a working image to Qt: its top-left part up to `limit` (the
// whole image by default) as an independent RGB888 QImage; null when empty.
// Throws UserError("Not enough memory for the picture") when Qt cannot hold it.
QImage toQImage(const Bitmap& image, QSize limit = {INT_MAX, INT_MAX});

// Writes a 24-bit .bmp or a .png, chosen by the extension (any case), row by row
// from the image. `path` is a native name (its bytes as the system has them);
// "-" is standard output. An existing device or FIFO is written in place (as a
// .bmp unless its name ends in .png), never replaced; a regular file is replaced
// whole or not at all (see OutputFile). Throws UserError("Cannot write file
// <full path>: <reason>") when the extension is neither, for a PNG that is
// empty or too large for PNG readers, and when writing fails (disk full...).
void saveBitmap(const Bitmap& image, const std::filesystem::path& path);
// The same for a name as the window has it.
void saveBitmap(const Bitmap& image, const QString& path);
inline void saveBitmap(const Bitmap& image, const char* path) {
  saveBitmap(image, std::filesystem::path(path));
}
