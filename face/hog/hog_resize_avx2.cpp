// Groups of one row as the plain resize's four-wide code (face/hog/hog_resize.cpp)
// computes them, eight columns at a time: the same float products and sums
// in the same order (no fused multiply-add: the build contracts none,
// -ffp-contract=off), and dlib's rounding (the float plus 0.5 in double, truncated) as
// its float equivalent: the truncated value, plus one when what it dropped
// is half or more (exact for the non-negative values a resize makes).
#include <immintrin.h>

#include <cstring>

#include "face/hog/hog_resize_kernel.h"
#include "image/vector_level.h"

void OVALFACE_LEVELED(hogResizeGroups)(const unsigned char* inTop, const unsigned char* inBottom, unsigned char* row,
                         const long* base, const unsigned char* shuffleBytes, const float* lrFrac,
                         const float* invLrFrac, long from, long to, float tbFrac, float invTbFrac) {
  const __m256 tb = _mm256_set1_ps(tbFrac), invTb = _mm256_set1_ps(invTbFrac);
  const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  for (long g = from; g < to; g += 2) {
    const long at = 4 * g;
    const long left = base[g / 2];
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffleBytes + 8 * g));
    const __m128i top = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inTop + left)), shuffle);
    const __m128i bottom =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inBottom + left)), shuffle);
    const __m256 tl = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(top));
    const __m256 tr = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(top, 8)));
    const __m256 bl = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bottom));
    const __m256 br = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bottom, 8)));
    const __m256 lr = _mm256_loadu_ps(lrFrac + at);
    const __m256 invLr = _mm256_loadu_ps(invLrFrac + at);
    const __m256 tlf = _mm256_mul_ps(invTb, invLr);
    const __m256 trf = _mm256_mul_ps(invTb, lr);
    const __m256 blf = _mm256_mul_ps(tb, invLr);
    const __m256 brf = _mm256_mul_ps(tb, lr);
    const __m256 v = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tlf, tl), _mm256_mul_ps(trf, tr)), _mm256_mul_ps(blf, bl)),
        _mm256_mul_ps(brf, br));
    const __m256 whole = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v, whole), half, _CMP_GE_OQ), one);
    const __m256i n = _mm256_cvttps_epi32(_mm256_add_ps(whole, up));
    const __m256i words = _mm256_packus_epi32(n, n);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(bytes));
    const int hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1));
    std::memcpy(row + at, &lo, 4);
    std::memcpy(row + at + 4, &hi, 4);
  }
}
