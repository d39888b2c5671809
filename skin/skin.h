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
