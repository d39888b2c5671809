#pragma once
// Skin-colour detectors. Each returns an image the size of `src`, white except
// where the classifier accepts the pixel, which keeps its colour from `src`.
// `src` is never changed.
#include <cstdint>

#include "image/bitmap.h"

// Hue/saturation/value rule, decided on the byte values of one pixel.
bool isSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Chrominance (Cr, Cb) rule, decided on the byte values of one pixel.
bool isSkinCrCb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

Bitmap detectSkinHsv(const Bitmap& src);
Bitmap detectSkinCrCb(const Bitmap& src);

// ---- the quantities each rule tests --------------------------------------

// Hue in radians (0 for greys, above pi when blue exceeds green), saturation
// and value in [0, 1], each held in single precision as the HSV rule tests them.
struct HsvQuantities {
  float h = 0;
  float s = 0;
  float v = 0;
};
HsvQuantities hsvOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The two chrominance components, single precision, as the CrCb rule tests them.
struct CrCbQuantities {
  float cr = 0;
  float cb = 0;
};
CrCbQuantities crcbOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// ---- fast paths and their plain references -------------------------------

// Same verdict as isSkinHsv for every colour, from two small tables built once
// (thread-safe) out of isSkinHsv's own arithmetic; no trigonometry per pixel.
bool isSkinHsvFast(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Same verdict as isSkinCrCb for every colour: integer arithmetic, falling back
// to isSkinCrCb only where a component lands exactly on a bound.
bool isSkinCrCbFast(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The shared frame written out step by step: copy `src`, paint it white pixel by
// pixel (x outer, y inner), then read `src` row by row and copy every pixel
// `accepts` takes with a pixel read and a pixel write. detectSkinHsv and
// detectSkinCrCb give exactly the image this gives with isSkinHsv / isSkinCrCb.
using SkinRule = bool (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
Bitmap keepSkinPixels(const Bitmap& src, SkinRule accepts);
