#include "skin/skin.h"

#include <algorithm>

#include "image/parallel.h"
#include "skin/fast_rules.h"

Bitmap keepSkinPixelsReference(const Bitmap& src, SkinRule accepts) {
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
// result equals keepSkinPixelsReference.
// Each row band writes all of its own rows, white first.
template <class Rule>
Bitmap keepSkinPixels(const Bitmap& src, Rule accepts, int threads) {
  Bitmap result(src.width(), src.height(), clBlack, src.bitsPerPixel());
  parallelFor(src.height(), threads, [&](std::int64_t first, std::int64_t last) {
    for (int y = int(first); y < int(last); ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint8_t* out = result.row(y);
      std::fill(out, out + result.rowBytes(), std::uint8_t(0xFF));
      for (std::size_t i = 0, end = src.rowBytes(); i < end; i += 3) {
        if (accepts(in[i + 2], in[i + 1], in[i])) {
          out[i] = in[i];
          out[i + 1] = in[i + 1];
          out[i + 2] = in[i + 2];
        }
      }
    }
  });
  return result;
}

}  // namespace

Bitmap detectSkinHsv(const Bitmap& src) { return detectSkinHsv(src, kAllCores); }

Bitmap detectSkinHsv(const Bitmap& src, int threads) {
  const HsvTables& tables = hsvTables();  // built before the threads start
  return keepSkinPixels(
      src,
      [&tables](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return hsvAccepts(tables, r, g, b);
      },
      threads);
}

Bitmap detectSkinCrCb(const Bitmap& src) { return detectSkinCrCb(src, kAllCores); }

Bitmap detectSkinCrCb(const Bitmap& src, int threads) {
  return keepSkinPixels(src, crcbAccepts, threads);
}

Bitmap detectSkinHsvReference(const Bitmap& src) {
  return keepSkinPixelsReference(src, isSkinHsvReference);
}

Bitmap detectSkinCrCbReference(const Bitmap& src) {
  return keepSkinPixelsReference(src, isSkinCrCbReference);
}
