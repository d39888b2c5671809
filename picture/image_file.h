#pragma once
// Writing working images to files and handing them to Qt.
#include <QImage>
#include <QSize>
#include <QString>
#include <climits>

#include "image/bitmap.h"

// The one way from a working image to Qt: its top-left part up to `limit` (the
// whole image by default) as an independent RGB888 QImage; null when empty.
// Throws UserError("Not enough memory for the picture") when Qt cannot hold it.
QImage toQImage(const Bitmap& image, QSize limit = {INT_MAX, INT_MAX});

// Writes a 24-bit .bmp or a .png, chosen by the extension (any case).
// Throws UserError naming the file when it cannot be written or the extension is neither.
void saveBitmap(const Bitmap& image, const QString& path);
