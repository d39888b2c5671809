#pragma once
// SVG text from a converter drawn safely with Qt SVG.
#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <climits>

// A copy of the SVG that Qt SVG can draw without touching anything outside it:
// only elements, attributes, text and CDATA are kept; the document type,
// entities, processing instructions and comments are dropped, and so is every
// link (href) that is not a fragment ("#id") or inline data ("data:"), with
// any <image> whose link was dropped. Characters XML forbids are removed first.
// A document cut short by an XML error keeps what came before the error, its
// open elements closed. Empty when no element was read at all, or when the
// document holds more than `maxElements` elements (drawing it would take too
// long). Without `keepText`, text elements are dropped too: Qt draws text only
// inside a GUI application, which has the fonts. With a `textFamily`, every
// font-family names it instead, so no other font file is ever looked for.
QByteArray sanitizeSvg(const QByteArray& svg, int maxElements = INT_MAX, bool keepText = true,
                       const QString& textFamily = QString());

// A canvas of `canvas` pixels, white, with the SVG's view box drawn at `at`
// (in SVG units), all at `scale` pixels per SVG unit, anti-aliased. Qt's warnings while it reads
// and draws are not printed. Throws UserError("Metafile is not valid") when Qt SVG cannot
// read the document or the canvas cannot be allocated.
QImage renderSvgOnWhite(const QByteArray& svg, QSize canvas, QPointF at, double scale = 1);
