#pragma once
// Enhanced metafiles (.emf) and metafiles (.wmf), drawn for display only.
// The one header of the metafile library for the rest of the program.
#include <QByteArray>
#include <QImage>
#include <QSize>

enum class MetafileFormat { Enhanced, Plain };  // .emf, .wmf

// Renders the file's bytes at the picture's natural size.
// Throws UserError("Metafile is not valid") for anything it cannot draw safely.
//
// The result is an opaque RGB32 image on white. Natural size: an enhanced
// metafile's frame in reference-device pixels (its bounds when the frame is
// unusable); a metafile's placeable box at 96 dpi, else the viewport or window
// extent its records set, else the extent of its drawing. Canvases over
// 16384 pixels a side or 2^26 pixels are refused (extents are scaled down).
//
// The bytes are checked record by record, decoded and drawn by a helper
// program (ovalface-metafile) that can touch no file, socket or other process
// and runs under limits of time and memory; only its pixels come back. Text is
// drawn with one sans-serif font, whatever font the file names.
QImage renderMetafile(const QByteArray& bytes, MetafileFormat format);

// The same, drawn scaled down (never up) to fit within `box`, aspect ratio kept:
// for previews, so the cost follows the box and not the size a file claims.
QImage renderMetafile(const QByteArray& bytes, MetafileFormat format, QSize box);

// The natural size renderMetafile(bytes, format) would draw at, found by
// drawing the file into a single pixel: the whole file is decoded and drawn
// (what cannot be drawn is refused alike), at the cost of the file's records,
// never of the canvas it claims.
QSize metafileSize(const QByteArray& bytes, MetafileFormat format);

// Shorthands of renderMetafile(bytes, format).
QImage renderEnhancedMetafile(const QByteArray& bytes);
QImage renderMetafile(const QByteArray& bytes);
