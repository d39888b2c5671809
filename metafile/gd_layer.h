#pragma once
// Guards around libwmf's gd drawing layer, for the helper program that draws a
// metafile (metafile/draw.cpp). It holds one player at a time.
#include <libwmf/api.h>

#include <cstdint>
#include <span>

// After wmf_api_create() with the gd layer, before wmf_scan(): every font the
// file names maps to the one face in `font`, a font file's bytes that must
// outlive the player (empty: text is left out), so no file is ever opened; and
// the layer's drawing functions are wrapped so that
// - whole ellipses are filled (the layer fills them as an empty chord) and
//   boxes given with mirrored corners are drawn (the layer skips them);
// - shapes, lines, pattern fills and region rectangles are clipped to the
//   canvas grown by the widest pen, and bitmaps to the canvas: the layer visits
//   every pixel of what it draws, on the canvas or not;
// - pens are at most a quarter of the canvas (and 256 pixels) wide; glyphs
//   more than twice the canvas size either way and bitmaps drawn mirrored are
//   left out; a bitmap far larger than the canvas is cut to its visible part.
void wrapGdLayer(wmfAPI* api, std::span<const std::uint8_t> font);

// Before wmf_play(): the device rectangle `frame` fills the width x height canvas.
void setGdCanvas(const wmfD_Rect& frame, int width, int height);
