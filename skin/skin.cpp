#include "skin/skin.h"

#include "skin/fast_rules.h"

Bitmap keepSkinPixels(const Bitmap& src, SkinRule accepts) {
  Bitmap result = src;
  for (int x = 0; x < result.width(); ++x) {
    for (int y = 0; y < result.height(); ++y) result.setPixel(x, y, clWhite);
  }
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* row = src.row(y);
    for (int x = 0; x < src.width(); ++x) {
      const std::uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      if (accepts(r, g, b)) result.setPixel(x, y, src.pixel(x, y));
    }
  }
  return result;
}

namespace {

// The frame with direct row access: a white image of src's size and format,
// then the accepted pixels' bytes. Working images hold 24-bit pixels whatever
// the file was, so a pixel read of src gives exactly the row's bytes and the
// result equals keepSkinPixels.
template <class Rule>
Bitmap keepSkinPixelsFast(const Bitmap& src, Rule accepts) {
  Bitmap result(src.width(), src.height(), clWhite, src.bitsPerPixel());
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    std::uint8_t* out = result.row(y);
    for (std::size_t i = 0, end = src.rowBytes(); i < end; i += 3) {
      if (accepts(in[i + 2], in[i + 1], in[i])) {
        out[i] = in[i];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i + 2];
      }
    }
  }
  return result;
}

}  // namespace

Bitmap detectSkinHsv(const Bitmap& src) {
  const HsvTables& tables = hsvTables();
  return keepSkinPixelsFast(src, [&tables](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return acceptsHsvFast(tables, r, g, b);
  });
}

Bitmap detectSkinCrCb(const Bitmap& src) { return keepSkinPixelsFast(src, acceptsCrCbFast); }
