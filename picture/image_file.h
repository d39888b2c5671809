#pragma once
// Writing working images to files and handing them to Qt.
#include <QImage>
#include <QString>

#include "image/bitmap.h"

// A QImage (RGB888) with the same pixels; a null QImage for an empty image.
QImage toQImage(const Bitmap& image);

// Writes a 24-bit .bmp or a .png, chosen by the extension (any case).
// Throws UserError naming the file when it cannot be written or the extension is neither.
void saveBitmap(const Bitmap& image, const QString& path);
