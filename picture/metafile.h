#pragma once
// Enhanced metafiles (.emf) and metafiles (.wmf), drawn for display only.
#include <QByteArray>
#include <QImage>

// Renders the file's bytes at the picture's natural size.
// Throws UserError("Metafile is not valid") for anything it cannot draw safely.
//
// The result is an opaque RGB32 image on white. Natural size: an enhanced
// metafile's frame in reference-device pixels (its bounds when the frame is
// unusable); a metafile's placeable box at 96 dpi, else the viewport or window
// extent its records set, else the extent of its drawing. Canvases over
// 16384 pixels a side or 2^26 pixels are refused (extents are scaled down).
// The bytes are checked record by record first; the decoding libraries then
// run in a child process with limited time and memory, no output, no files.
// Text in enhanced metafiles needs a QGuiApplication (fonts); without one it
// is left out.
QImage renderEnhancedMetafile(const QByteArray& bytes);
QImage renderMetafile(const QByteArray& bytes);
