#pragma once
// Working images and the pixel model every algorithm shares.
//
// - Coordinates are (x, y): x the column from the left, y the row from the top,
//   both from 0; ranges are half-open (x >= width is outside).
// - Pixels are stored as 24-bit blue-green-red triples, tightly packed, whatever
//   the picture file held, so every written colour reads back exactly and every
//   row read is valid. The file's bit depth is kept as information only.
// - A read outside the image gives 0xFFFFFFFF (its red channel reads as 255);
//   a write outside does nothing.
// - An empty image is 0 x 0; every operation on it touches no pixel.
// - Copies are independent values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/contract.h"

// 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x00000000;
constexpr TColor clWhite = 0x00FFFFFF;
constexpr TColor clRed = 0x000000FF;
constexpr TColor clOutside = 0xFFFFFFFF;

constexpr std::uint8_t redOf(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
constexpr std::uint8_t greenOf(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
constexpr std::uint8_t blueOf(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }
constexpr TColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

class Bitmap {
 public:
  // Largest number of pixels a working image may hold (2^28, 768 MiB at 24 bits).
  static constexpr std::int64_t maxPixels = std::int64_t(1) << 28;

  Bitmap() = default;
  // A width x height image filled with `fill`; bitsPerPixel is information only.
  // Throws UserError when the size is negative or above maxPixels.
  Bitmap(int width, int height, TColor fill = clBlack, int bitsPerPixel = 24);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // Bit depth of the file the picture came from (24 for images made in memory).
  int bitsPerPixel() const { return bitsPerPixel_; }
  void setBitsPerPixel(int bits) { bitsPerPixel_ = bits; }

  bool contains(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }
  TColor pixel(int x, int y) const {
    if (!contains(x, y)) return clOutside;
    const std::uint8_t* p = &pixels_[offset(x, y)];
    return rgb(p[2], p[1], p[0]);
  }
  void setPixel(int x, int y, TColor c) {
    if (!contains(x, y)) return;
    std::uint8_t* p = &pixels_[offset(x, y)];
    p[0] = blueOf(c);
    p[1] = greenOf(c);
    p[2] = redOf(c);
  }

  // Row y (0 = top) as 3 * width bytes: pixel x is blue, green, red at 3x, 3x+1, 3x+2.
  // y must lie inside the image (checked: another row would be a silent wrong answer).
  const std::uint8_t* row(int y) const {
    OVALFACE_EXPECTS(y >= 0 && y < height_);
    return &pixels_[offset(0, y)];
  }
  std::uint8_t* row(int y) {
    OVALFACE_EXPECTS(y >= 0 && y < height_);
    return &pixels_[offset(0, y)];
  }
  std::size_t rowBytes() const { return std::size_t(width_) * 3; }

  // Fills every pixel with one colour.
  void fill(TColor c);

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::size_t offset(int x, int y) const {
    return (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3;
  }

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 24;
  std::vector<std::uint8_t> pixels_;
};
