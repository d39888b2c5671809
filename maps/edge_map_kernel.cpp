// The edge map's rows sixteen pixels per step (SSSE3 shuffles), built in the
// avx2 level's build (maps/CMakeLists.txt): the same bytes as the plain loops
// in edge_map.cpp.
#include <immintrin.h>

#include <cstdint>

#include "maps/edge_map_kernel.h"

void edgeRedOfRowAvx2(const std::uint8_t* row, int w,
                                                    std::uint8_t* out) {
  // Red of 16 pixels sits at bytes 2, 5, ..., 47 of three 16-byte loads.
  const __m128i pick0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i pick1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i pick2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  int x = 0;
  for (; x + kEdgeStep <= w; x += kEdgeStep) {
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

// Steps may run up to kEdgeStep - 1 pixels past w - 4: the caller overwrites them.
void edgeMaskAvx2(const std::uint8_t* above,
                                                    const std::uint8_t* centre,
                                                    const std::uint8_t* below, int w,
                                                    std::uint8_t* mask) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto absDiff = [](__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  };
  const __m128i limit = _mm_set1_epi8(char(kEdgeMapLimit));
  const __m128i zero = _mm_setzero_si128();
  for (int x = 2; x <= w - 4; x += kEdgeStep) {
    // |gx| + |gy| saturates at 255, still above the limit when the true sum is.
    const __m128i sum = _mm_adds_epu8(absDiff(load(centre + x + 2), load(centre + x + 4)),
                                      absDiff(load(above + x + 3), load(below + x + 3)));
    const __m128i white = _mm_cmpeq_epi8(_mm_subs_epu8(sum, limit), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), white);
  }
}

void edgeSpreadAvx2(const std::uint8_t* mask, int w,
                                                  std::uint8_t* out) {
  const __m128i to0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i to1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i to2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int x = 0;
  for (; x + kEdgeStep <= w; x += kEdgeStep) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    std::uint8_t* p = out + 3 * x;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(m, to0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_shuffle_epi8(m, to1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), _mm_shuffle_epi8(m, to2));
  }
  for (; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = mask[x];
}
