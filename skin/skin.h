#pragma once
// Skin-colour detectors. Each returns an image the size of `src`, white except
// where the classifier accepts the pixel, which keeps its colour from `src`.
// `src` is never changed.
//
// Every rule and detector comes twice: `foo`, the fast one the program runs,
// and `fooReference`, the plain rule written as defined, which `foo` must
// equal for every input (the tests hold them to that).
#include <cstdint>

#include "image/bitmap.h"

// ---- the pixel rules -------------------------------------------------------

// Hue/saturation/value rule on the byte values of one pixel, in the precision
// it is defined in.
bool isSkinHsvReference(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Same verdict for every colour, from two small tables built once (thread-safe)
// out of the reference's own arithmetic; no trigonometry per pixel.
bool isSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Chrominance (Cr, Cb) rule on the byte values of one pixel.
bool isSkinCrCbReference(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Same verdict for every colour: integer arithmetic, falling back to the
// reference only where a component lands exactly on a bound.
bool isSkinCrCb(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// ---- the detectors -----------------------------------------------------------

// Rows are split over every core; the overloads with `threads` use that many
// (0: every core), with the same image for any count.
Bitmap detectSkinHsv(const Bitmap& src);
Bitmap detectSkinHsv(const Bitmap& src, int threads);
Bitmap detectSkinCrCb(const Bitmap& src);
Bitmap detectSkinCrCb(const Bitmap& src, int threads);

// The shared frame written out step by step: copy `src`, paint it white pixel by
// pixel (x outer, y inner), then read `src` row by row and copy every pixel
// `accepts` takes with a pixel read and a pixel write.
using SkinRule = bool (*)(std::uint8_t r, std::uint8_t g, std::uint8_t b);
Bitmap keepSkinPixelsReference(const Bitmap& src, SkinRule accepts);
// The frame with the reference rules: what detectSkinHsv / detectSkinCrCb must give.
Bitmap detectSkinHsvReference(const Bitmap& src);
Bitmap detectSkinCrCbReference(const Bitmap& src);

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
