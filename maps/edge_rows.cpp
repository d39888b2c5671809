// The edge map's rows (maps/edge_map.h), built once per vector level
// (maps/CMakeLists.txt): the baseline with plain loops, avx2 sixteen pixels
// per step (SSSE3 shuffles), the same bytes. The band loop is built with its
// kernels, so they are called directly; it reads and writes the pictures
// through plain pointers only, so no inline code of another build is shared.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/vector_level.h"
#include "maps/edge_rows.h"

#ifndef OVALFACE_LEVEL
#define OVALFACE_LEVEL Baseline
#endif

#ifdef OVALFACE_LEVEL_AVX2
#include <immintrin.h>
#endif

namespace {

constexpr int kEdgeLimit = kEdgeMapLimit;
constexpr std::uint8_t kOutsideRed = 255;
// Map pixel (x, y) stands for source pixel (x + shift, y + shift)
// (EdgeMapOffset), so the kernels below read source columns x + 2 .. x + 4
// and rows y + 2 .. y + 4.
constexpr int kFirstJudged = kEdgeFirstJudged;
constexpr int kLastJudgedFromEnd = kEdgeLastJudgedFromEnd;
constexpr int kShift = kEdgeMapShift;
static_assert(kShift == 3, "the kernels' column offsets 2, 3 and 4 are shift - 1, shift and shift + 1");

// Pixels per vector step, and the slack after every working row so that a
// step that starts inside the row may read and write a whole step.
constexpr int kStep = 16;
constexpr int kSlack = 2 * kStep + 8;

// The working rows of one band: the red channel of three consecutive source
// rows (each with one more column reading as the outside) in a ring, and the
// map row as one byte per pixel before it is spread over blue, green and red.
struct BandRows {
  explicit BandRows(int width)
      : stride(std::size_t(width) + 1 + kSlack), bytes(new std::uint8_t[4 * stride]()) {}  // zeroed: the slack reads as 0
  ~BandRows() { delete[] bytes; }
  BandRows(const BandRows&) = delete;
  BandRows& operator=(const BandRows&) = delete;
  std::uint8_t* red(int i) { return bytes + std::size_t(i) * stride; }
  std::uint8_t* mask() { return bytes + 3 * stride; }

  std::size_t stride;
  std::uint8_t* bytes;
};

#ifdef OVALFACE_LEVEL_AVX2

void redOfRow(const std::uint8_t* row, int w,
                                                    std::uint8_t* out) {
  // Red of 16 pixels sits at bytes 2, 5, ..., 47 of three 16-byte loads.
  const __m128i pick0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i pick1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i pick2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  int x = 0;
  for (; x + kStep <= w; x += kStep) {
    const std::uint8_t* p = row + 3 * x;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i red = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, pick0), _mm_shuffle_epi8(b, pick1)),
                                     _mm_shuffle_epi8(c, pick2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), red);
  }
  for (; x < w; ++x) out[x] = row[3 * x + 2];
}

// Steps may run up to kStep - 1 pixels past w - 4: the caller overwrites them.
void edgeMask(const std::uint8_t* above,
                                                    const std::uint8_t* centre,
                                                    const std::uint8_t* below, int w,
                                                    std::uint8_t* mask) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto absDiff = [](__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  };
  const __m128i limit = _mm_set1_epi8(char(kEdgeLimit));
  const __m128i zero = _mm_setzero_si128();
  for (int x = 2; x <= w - 4; x += kStep) {
    // |gx| + |gy| saturates at 255, still above the limit when the true sum is.
    const __m128i sum = _mm_adds_epu8(absDiff(load(centre + x + 2), load(centre + x + 4)),
                                      absDiff(load(above + x + 3), load(below + x + 3)));
    const __m128i white = _mm_cmpeq_epi8(_mm_subs_epu8(sum, limit), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), white);
  }
}

void spread(const std::uint8_t* mask, int w,
                                                  std::uint8_t* out) {
  const __m128i to0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i to1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i to2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int x = 0;
  for (; x + kStep <= w; x += kStep) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    std::uint8_t* p = out + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(m, to0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(m, to1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(m, to2));
  }
  for (; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = mask[x];
}

#else

void redOfRow(const std::uint8_t* row, int w, std::uint8_t* out) {
  for (int x = 0; x < w; ++x) out[x] = row[3 * x + 2];
}

// mask[x] for x in [2, w-4]: 0 on an edge, 255 elsewhere.
void edgeMask(const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                   int w, std::uint8_t* mask) {
  for (int x = 2; x <= w - 4; ++x) {
    const int gx = int(centre[x + 2]) - int(centre[x + 4]);
    const int gy = int(above[x + 3]) - int(below[x + 3]);
    mask[x] = std::abs(gx) + std::abs(gy) > kEdgeLimit ? 0 : 0xFF;
  }
}

void spread(const std::uint8_t* mask, int w, std::uint8_t* out) {
  for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = mask[x];
}

#endif

// Map rows [first, last): white, with the edges of the inner block in black.
void edgeRowsOf(const EdgeRowsJob& job, int first, int last) {
  const int w = job.width;
  const int h = job.height;
  const std::size_t rowBytes = 3 * std::size_t(w);
  // Map pixel (x, y) looks at source rows y+2..y+4 and columns x+2..x+4; only
  // column x+4 = W and row y+4 = H can fall outside, and they read as 255.
  BandRows rows(w);
  const auto redOf = [&](int y, std::uint8_t* out) {
    if (y >= h) {
      std::memset(out, kOutsideRed, std::size_t(w) + 1);
      return;
    }
    redOfRow(job.src + std::size_t(y) * rowBytes, w, out);
    out[w] = kOutsideRed;
  };
  std::uint8_t* mask = rows.mask();
  // Source row s is ring entry s % 3; `have` is the next source row not yet in the ring.
  int have = -1;
  for (int y = first; y < last; ++y) {
    std::uint8_t* out = job.map + std::size_t(y) * rowBytes;
    if (y < kFirstJudged || y > h - kLastJudgedFromEnd || w < 6) {
      std::memset(out, 0xFF, rowBytes);
      continue;
    }
    if (have < y + kShift - 1) have = y + kShift - 1;
    for (; have <= y + kShift + 1; ++have) redOf(have, rows.red(have % 3));
    edgeMask(rows.red((y + kShift - 1) % 3), rows.red((y + kShift) % 3), rows.red((y + kShift + 1) % 3), w, mask);
    mask[0] = mask[1] = 0xFF;
    mask[w - 3] = mask[w - 2] = mask[w - 1] = 0xFF;
    spread(mask, w, out);
  }
}

}  // namespace

void OVALFACE_LEVELED(edgeRows)(const EdgeRowsJob& job, int first, int last) { edgeRowsOf(job, first, last); }
