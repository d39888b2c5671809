#include "maps/edge_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/parallel.h"

namespace {

constexpr int kEdgeLimit = 85;  // |gx| + |gy| above this is an edge
constexpr std::uint8_t kOutsideRed = 255;
// Map rows and columns kFirstJudged .. size - kLastJudgedFromEnd are judged;
// the rest stay white.
constexpr int kFirstJudged = 2;
constexpr int kLastJudgedFromEnd = 4;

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

// Map rows [first, last): white, with the edges of the inner block in black.
void edgeRows(const Bitmap& src, Bitmap& map, int first, int last) {
  const int w = src.width();
  const int h = src.height();
  // Map pixel (x, y) looks at the source pixels around (x + shift, y + shift):
  // rows y+2..y+4 and columns x+2..x+4; only column x+4 = W and row y+4 = H can
  // fall outside, and they read as 255.
  constexpr int shift = EdgeMapOffset::shift;
  std::vector<std::uint8_t> above, centre, below;
  for (int y = first; y < last; ++y) {
    std::uint8_t* out = map.row(y);
    std::fill(out, out + map.rowBytes(), std::uint8_t(0xFF));
    if (y < kFirstJudged || y > h - kLastJudgedFromEnd) continue;
    redOfRow(src, y + shift - 1, above);
    redOfRow(src, y + shift, centre);
    redOfRow(src, y + shift + 1, below);
    for (int x = kFirstJudged; x <= w - kLastJudgedFromEnd; ++x) {
      const int gx = int(centre[x + shift - 1]) - int(centre[x + shift + 1]);
      const int gy = int(above[x + shift]) - int(below[x + shift]);
      if (std::abs(gx) + std::abs(gy) > kEdgeLimit) std::fill_n(out + 3 * x, 3, std::uint8_t(0));
    }
  }
}

}  // namespace

Bitmap smoothImage(const Bitmap& src) { return smoothImage(src, kAllCores); }

Bitmap smoothImage(const Bitmap& src, int threads) {
  // Every pixel is written by exactly one row band.
  Bitmap map(src.width(), src.height(), clBlack, src.bitsPerPixel());
  parallelFor(map.height(), threads, [&](std::int64_t first, std::int64_t last) {
    edgeRows(src, map, int(first), int(last));
  });
  return map;
}

Bitmap smoothImageReference(const Bitmap& src) {
  const int w = src.width();
  const int h = src.height();
  Bitmap map = src;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) map.setPixel(x, y, clWhite);
  const auto r = [&](int u, int v) { return int(redOf(src.pixel(u, v))); };
  for (int y = kFirstJudged; y <= h - kLastJudgedFromEnd; ++y)
    for (int x = kFirstJudged; x <= w - kLastJudgedFromEnd; ++x) {
      // The source pixel the map pixel stands for, and its four neighbours.
      const int u = EdgeMapOffset::toPicture(x), v = EdgeMapOffset::toPicture(y);
      const int gx = r(u - 1, v) - r(u + 1, v);
      const int gy = r(u, v - 1) - r(u, v + 1);
      if (std::abs(gx) + std::abs(gy) > kEdgeLimit) map.setPixel(x, y, clBlack);
    }
  return map;
}
