#include "maps/edge_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/parallel.h"

#include "image/vector_level.h"
#include "maps/edge_map_kernel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define OVALFACE_X86_EDGES 1
#endif

namespace {

constexpr int kEdgeLimit = kEdgeMapLimit;
constexpr std::uint8_t kOutsideRed = 255;
// Map rows and columns kFirstJudged .. size - kLastJudgedFromEnd are judged;
// the rest stay white. Map pixel (x, y) stands for source pixel
// (x + shift, y + shift) (EdgeMapOffset), so the kernels below read source
// columns x + 2 .. x + 4 and rows y + 2 .. y + 4.
constexpr int kFirstJudged = 2;
constexpr int kLastJudgedFromEnd = 4;
constexpr int kShift = EdgeMapOffset::shift;
static_assert(kShift == 3, "the kernels' column offsets 2, 3 and 4 are shift - 1, shift and shift + 1");

// The slack after every working row so that a vector step that starts
// inside the row may read and write a whole step.
constexpr int kSlack = 2 * kEdgeStep + 8;

// Below this many pixels per extra thread, starting the thread costs more
// than it saves; the map is the same either way.
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 18;

// The working rows of one band: the red channel of three consecutive source
// rows (each with one more column reading as the outside) in a ring, and the
// map row as one byte per pixel before it is spread over blue, green and red.
struct BandRows {
  explicit BandRows(int width)
      : stride(std::size_t(width) + 1 + kSlack),
        bytes(std::make_unique<std::uint8_t[]>(4 * stride)) {}  // zeroed: the slack reads as 0
  std::uint8_t* red(int i) { return bytes.get() + std::size_t(i) * stride; }
  std::uint8_t* mask() { return bytes.get() + 3 * stride; }

  std::size_t stride;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// ---- plain loops: any machine ------------------------------------------------

void redOfRowPlain(const std::uint8_t* row, int w, std::uint8_t* out) {
  for (int x = 0; x < w; ++x) out[x] = row[3 * x + 2];
}

// mask[x] for x in [2, w-4]: 0 on an edge, 255 elsewhere.
void edgeMaskPlain(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                   int w, std::uint8_t* mask) {
  for (int x = 2; x <= w - 4; ++x) {
    const int gx = int(centre[x + 2]) - int(centre[x + 4]);
    const int gy = int(above[x + 3]) - int(below[x + 3]);
    mask[x] = std::abs(gx) + std::abs(gy) > kEdgeLimit ? 0 : 0xFF;
  }
}

void spreadPlain(const std::uint8_t* mask, int w, std::uint8_t* out) {
  for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = mask[x];
}

struct Kernels {
  void (*redOfRow)(const std::uint8_t*, int, std::uint8_t*);
  void (*edgeMask)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, int,
                   std::uint8_t*);
  void (*spread)(const std::uint8_t*, int, std::uint8_t*);
};

Kernels kernels() {
#ifdef OVALFACE_X86_EDGES
  if (vectorLevelSupported(VectorLevel::avx2)) return {edgeRedOfRowAvx2, edgeMaskAvx2, edgeSpreadAvx2};
#endif
  return {redOfRowPlain, edgeMaskPlain, spreadPlain};
}

// Map rows [first, last): white, with the edges of the inner block in black.
void edgeRows(const Kernels& k, const Bitmap& src, Bitmap& map, int first, int last) {
  const int w = src.width();
  const int h = src.height();
  // Map pixel (x, y) looks at source rows y+2..y+4 and columns x+2..x+4; only
  // column x+4 = W and row y+4 = H can fall outside, and they read as 255.
  BandRows rows(w);
  const auto redOf = [&](int y, std::uint8_t* out) {
    if (y >= h) {
      std::memset(out, kOutsideRed, std::size_t(w) + 1);
      return;
    }
    k.redOfRow(src.row(y), w, out);
    out[w] = kOutsideRed;
  };
  std::uint8_t* mask = rows.mask();
  // Source row s is ring entry s % 3; `have` is the next source row not yet in the ring.
  int have = -1;
  for (int y = first; y < last; ++y) {
    std::uint8_t* out = map.row(y);
    if (y < kFirstJudged || y > h - kLastJudgedFromEnd || w < 6) {
      std::memset(out, 0xFF, map.rowBytes());
      continue;
    }
    if (have < y + kShift - 1) have = y + kShift - 1;
    for (; have <= y + kShift + 1; ++have) redOf(have, rows.red(have % 3));
    k.edgeMask(rows.red((y + kShift - 1) % 3), rows.red((y + kShift) % 3), rows.red((y + kShift + 1) % 3), w, mask);
    mask[0] = mask[1] = 0xFF;
    mask[w - 3] = mask[w - 2] = mask[w - 1] = 0xFF;
    k.spread(mask, w, out);
  }
}

}  // namespace

Bitmap smoothImage(const Bitmap& src) { return smoothImage(src, kAllCores); }

Bitmap smoothImage(const Bitmap& src, int threads) {
  // Every pixel is written by exactly one row band, so the map starts unset.
  Bitmap map = Bitmap::unset(src.width(), src.height(), src.bitsPerPixel());
  const std::int64_t pixels = std::int64_t(src.width()) * src.height();
  const int parts = int(std::clamp<std::int64_t>(pixels / kPixelsPerThread, 1, threadCount(threads)));
  static const Kernels k = kernels();
  parallelFor(map.height(), parts, [&](std::int64_t first, std::int64_t last) {
    edgeRows(k, src, map, int(first), int(last));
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
