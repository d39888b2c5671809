#include "maps/black_white.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kThreshold = 160;   // red below this is black
constexpr int kEdgeLimit = 85;    // |gx| + |gy| above this is an edge
constexpr std::uint8_t kOutsideRed = 255;

// Red channel of one row, with one extra column at the right end that reads
// as the outside of the picture.
void redOfRow(const Bitmap& src, int y, std::vector<std::uint8_t>& out) {
  const int w = src.width();
  out.resize(std::size_t(w) + 1);
  if (y >= src.height()) {
    std::fill(out.begin(), out.end(), kOutsideRed);
    return;
  }
  const std::uint8_t* row = src.row(y);
  for (int x = 0; x < w; ++x) out[x] = row[3 * x + 2];
  out[w] = kOutsideRed;
}

void setRowPixel(std::uint8_t* row, int x, TColor c) {
  row[3 * x] = blueOf(c);
  row[3 * x + 1] = greenOf(c);
  row[3 * x + 2] = redOf(c);
}

}  // namespace

Bitmap trans_BW(const Bitmap& src) {
  Bitmap result(src.width(), src.height(), clWhite, src.bitsPerPixel());
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < src.width(); ++x) {
      if (in[3 * x + 2] < kThreshold) setRowPixel(out, x, clBlack);
    }
  }
  return result;
}

Bitmap smoothImage(const Bitmap& src) {
  const int w = src.width();
  const int h = src.height();
  Bitmap result(w, h, clWhite, src.bitsPerPixel());
  // Map pixel (x, y) looks at source rows y+2..y+4 and columns x+2..x+4; only
  // column x+4 = W and row y+4 = H can fall outside, and they read as 255.
  std::vector<std::uint8_t> above, centre, below;
  for (int y = 2; y <= h - 4; ++y) {
    redOfRow(src, y + 2, above);
    redOfRow(src, y + 3, centre);
    redOfRow(src, y + 4, below);
    std::uint8_t* out = result.row(y);
    for (int x = 2; x <= w - 4; ++x) {
      const int gx = int(centre[x + 2]) - int(centre[x + 4]);
      const int gy = int(above[x + 3]) - int(below[x + 3]);
      if (std::abs(gx) + std::abs(gy) > kEdgeLimit) setRowPixel(out, x, clBlack);
    }
  }
  return result;
}
