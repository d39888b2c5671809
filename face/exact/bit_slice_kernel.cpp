// The counting kernel (bit_slice_kernel.inc) for one vector level: this file
// is built once per level (face/exact/CMakeLists.txt), each build defining
// the level's vector type and operations first.
#include "face/exact/bit_slice_kernel.h"

#include <cstring>

#include "image/vector_level.h"

#ifndef OVALFACE_LEVEL
// A build that sets no level becomes the baseline one, so V below is a 128-bit vector on x86-64
// and a plain 64-bit word elsewhere.
#define OVALFACE_LEVEL Baseline
#define OVALFACE_LEVEL_BASELINE 1
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

#if defined(OVALFACE_LEVEL_AVX512)
using V = __m512i;
// Must equal sizeof(V): lanesPerBlock hands callers 8 times this same constant, and they space the
// rows and planes by it.
constexpr int kBytes = kAvx512BlockBytes;
// The load has to be an unaligned one, because a BlackBits::at pointer can fall on any byte.
inline V load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
// One ternary-logic instruction each: 0x96 is a ^ b ^ c, 0xE8 the majority.
inline V xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
// With xor3 this is a full adder in every lane: xor3 gives the sum bit and majority the carry.
// Inputs 1, 1, 0 give sum 0 and carry 1, a count of 2.
inline V majority(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xE8); }
inline bool isZero(V v) { return _mm512_test_epi64_mask(v, v) == 0; }
inline V allOnes() { return _mm512_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm512_set1_epi64(std::int64_t(w)); }
#elif defined(OVALFACE_LEVEL_AVX2)
using V = __m256i;
constexpr int kBytes = kAvx2BlockBytes;
inline V load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
// Where a and b agree, a & b already is the majority; where they differ, c decides.
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
inline bool isZero(V v) { return _mm256_testz_si256(v, v) != 0; }
inline V allOnes() { return _mm256_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm256_set1_epi64x(std::int64_t(w)); }
#elif defined(__x86_64__) && defined(__GNUC__)
using V = __m128i;
constexpr int kBytes = kBaselineBlockBytes;
inline V load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
// The compare turns each zero byte into 0xFF and movemask takes one bit per byte, so all 16 bits
// are set only when the whole vector is zero.
inline bool isZero(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, V())) == 0xFFFF; }
inline V allOnes() { return _mm_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm_set1_epi64x(std::int64_t(w)); }
#else  // other machines: 64 lanes in a plain word
using V = std::uint64_t;
constexpr int kBytes = kBaselineBlockBytes;
inline V load(const std::uint8_t* p) {
  V v;
  // memcpy because p need not be aligned for a 64-bit read.
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
inline bool isZero(V v) { return v == 0; }
inline V allOnes() { return ~V(); }
inline V splat(std::uint64_t w) { return w; }
#endif

#include "face/exact/bit_slice_kernel.inc"

}  // namespace

bool OVALFACE_LEVELED(countBlocks)(const BlockCount& job) { return countBlocksAnyPlanes(job); }

#ifdef OVALFACE_LEVEL_AVX512
#include "face/exact/bit_pack.h"

namespace {

// Three compares of 64 bytes and three bit gathers.
struct Avx512Packer {
  // Reads 192 bytes at bgr, so 64 whole pixels must be there; packWordsWith calls it only for such
  // runs and packs the rest of a row through flags.
  static std::uint64_t pack(const std::uint8_t* bgr) {
    const __m512i none = _mm512_setzero_si512();
    std::uint64_t m[3];
    for (int i = 0; i < 3; ++i) m[i] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bgr + 64 * i), none);
    const Triples t = allThree(m);
    // The masks pick the bit where a pixel starts, which shifts from word to word: pixel 22 starts
    // at bit 66, bit 2 of t1, and pixel 43 at bit 129, bit 1 of t2. The words yield 22, 21 and 21
    // pixels, hence the shifts by 22 and 43.
    return _pext_u64(t.t0, 0x9249249249249249ull) | (_pext_u64(t.t1, 0x4924924924924924ull) << 22) |
           (_pext_u64(t.t2, 0x2492492492492492ull) << 43);
  }
};

}  // namespace

void packWordsAvx512(const std::uint8_t* pixels, std::int64_t w, std::int64_t h, std::int64_t first,
                     std::int64_t last, std::uint64_t* words) {
  packWordsWith<Avx512Packer>(pixels, w, h, first, last, words);
}
#endif
