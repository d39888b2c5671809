#include "maps/edge_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/parallel.h"
#include "image/vector_level.h"
#include "maps/edge_rows.h"

namespace {

constexpr int kEdgeLimit = kEdgeMapLimit;
constexpr int kFirstJudged = kEdgeFirstJudged;
constexpr int kLastJudgedFromEnd = kEdgeLastJudgedFromEnd;
static_assert(kEdgeMapShift == EdgeMapOffset::shift);

// Below this many pixels per extra thread, starting the thread costs more
// than it saves; the map is the same either way.
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 18;

}  // namespace

Bitmap smoothImage(const Bitmap& src) { return smoothImage(src, kAllCores); }

Bitmap smoothImage(const Bitmap& src, int threads) { return smoothImage(src, threads, bestVectorLevel()); }

Bitmap smoothImage(const Bitmap& src, int threads, VectorLevel level) {
  // Every pixel is written by exactly one row band, so the map starts unset.
  Bitmap map = Bitmap::unset(src.width(), src.height(), src.bitsPerPixel());
  const std::int64_t pixels = std::int64_t(src.width()) * src.height();
  const int parts = int(std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, threadCount(threads)));
  if (map.empty()) return map;
#if defined(__x86_64__) && defined(__GNUC__)
  const auto rows = level == VectorLevel::baseline ? edgeRowsBaseline : edgeRowsAvx2;
#else
  (void)level;
  const auto rows = edgeRowsBaseline;
#endif
  const EdgeRowsJob job{src.row(0), map.row(0), src.width(), src.height()};
  parallelFor(map.height(), parts, [&](std::int64_t first, std::int64_t last) {
    rows(job, int(first), int(last));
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
