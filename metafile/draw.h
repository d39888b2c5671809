#pragma once
// Decoding and drawing of a metafile's bytes: what the helper program
// (metafile/helper_main.cpp) runs once confined, and the fuzz entries run in
// their own process. Qt Gui and Qt SVG, libemf2svg, libwmf and fontconfig.
#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "metafile/metafile.h"

// Opens and reads everything drawing will need, so that drawing itself never
// opens a file: the one font all metafile text is drawn with (read into memory
// and, for enhanced metafiles, added to Qt's font database), Qt's font database
// and the character conversions the converter uses. Text in enhanced metafiles
// needs a QGuiApplication made before this call (without one it is left out).
// Once per process; later calls do nothing.
void prepareDrawing();

// What receives a drawing: the image, and the natural size it was scaled from.
using DrawingUse = std::function<void(const QImage& image, QSize natural)>;

// Scans (metafile/scan.h), decodes and draws the file, and hands the drawing to
// `use` while it holds it: an opaque RGB32 image on white at the natural size
// described in metafile/metafile.h, or scaled down to fit within `fitWithin`
// when that is valid. (A metafile's image shares the drawing layer's pixels:
// one canvas in memory, not two.) Throws UserError("Metafile is not valid")
// for anything it cannot draw.
void drawMetafile(std::span<const std::uint8_t> bytes, MetafileFormat format, QSize fitWithin,
                  const DrawingUse& use);

// A sans-serif font file installed on this machine, found through fontconfig
// once per process; empty when there is none.
const std::string& defaultFontFile();
