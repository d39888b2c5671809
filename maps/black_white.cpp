#include "maps/black_white.h"

#include <cstdint>

#include "image/parallel.h"

namespace {

constexpr int kThreshold = 160;   // red below this is black

void setRowPixel(std::uint8_t* row, int x, TColor c) {
  row[3 * x] = blueOf(c);
  row[3 * x + 1] = greenOf(c);
  row[3 * x + 2] = redOf(c);
}

}  // namespace

Bitmap trans_BW(const Bitmap& src) { return trans_BW(src, kAllCores); }

Bitmap trans_BW(const Bitmap& src, int threads) {
  Bitmap result(src.width(), src.height(), clBlack, src.bitsPerPixel());
  parallelFor(src.height(), threads, [&](std::int64_t first, std::int64_t last) {
    for (int y = int(first); y < int(last); ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint8_t* out = result.row(y);
      for (int x = 0; x < src.width(); ++x)
        setRowPixel(out, x, in[3 * x + 2] < kThreshold ? clBlack : clWhite);
    }
  });
  return result;
}
