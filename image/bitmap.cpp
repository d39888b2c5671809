#include "image/bitmap.h"

#include <string>

#include "image/user_error.h"

Bitmap::Bitmap(int width, int height, TColor fill, int bitsPerPixel)
    : bitsPerPixel_(bitsPerPixel) {
  if (width < 0 || height < 0 ||
      std::int64_t(width) * std::int64_t(height) > maxPixels) {
    throw UserError("Picture size " + std::to_string(width) + " x " +
                    std::to_string(height) + " is not supported");
  }
  if (width == 0 || height == 0) return;  // keep empty images 0 x 0
  width_ = width;
  height_ = height;
  pixels_.resize(std::size_t(width) * std::size_t(height) * 3);  // zeroed: black
  if (fill != clBlack) this->fill(fill);
}

void Bitmap::fill(TColor c) {
  const std::uint8_t b = blueOf(c), g = greenOf(c), r = redOf(c);
  for (std::size_t i = 0; i < pixels_.size(); i += 3) {
    pixels_[i] = b;
    pixels_[i + 1] = g;
    pixels_[i + 2] = r;
  }
}
