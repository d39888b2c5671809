#include "face/exact/bit_slice.h"

#include <algorithm>
#include <cstring>

#include "face/exact/geometry.h"
#include "image/contract.h"
#include "image/parallel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define OVALFACE_X86_KERNELS 1
#include <immintrin.h>
#endif

// ---- the kernel, once per vector level ----------------------------------

#ifdef OVALFACE_X86_KERNELS

namespace baseline_kernel {
using V = __m128i;
constexpr int kBytes = 16;
inline V load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
inline bool isZero(V v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, V())) == 0xFFFF; }
inline V allOnes() { return _mm_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm_set1_epi64x(std::int64_t(w)); }
#include "face/exact/bit_slice_kernel.inc"
}  // namespace baseline_kernel

// GCC and clang each take their own form of a target region.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2_kernel {
using V = __m256i;
constexpr int kBytes = 32;
inline V load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
inline bool isZero(V v) { return _mm256_testz_si256(v, v) != 0; }
inline V allOnes() { return _mm256_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm256_set1_epi64x(std::int64_t(w)); }
#include "face/exact/bit_slice_kernel.inc"
}  // namespace avx2_kernel
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512_kernel {
using V = __m512i;
constexpr int kBytes = 64;
inline V load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
// One ternary-logic instruction each: 0x96 is a ^ b ^ c, 0xE8 the majority.
inline V xor3(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
inline V majority(V a, V b, V c) { return _mm512_ternarylogic_epi64(a, b, c, 0xE8); }
inline bool isZero(V v) { return _mm512_test_epi64_mask(v, v) == 0; }
inline V allOnes() { return _mm512_set1_epi32(-1); }
inline V splat(std::uint64_t w) { return _mm512_set1_epi64(std::int64_t(w)); }
#include "face/exact/bit_slice_kernel.inc"
}  // namespace avx512_kernel
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else  // other machines: 64 lanes in a plain word

namespace baseline_kernel {
using V = std::uint64_t;
constexpr int kBytes = 8;
inline V load(const std::uint8_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V xor3(V a, V b, V c) { return a ^ b ^ c; }
inline V majority(V a, V b, V c) { return (a & b) | (c & (a ^ b)); }
inline bool isZero(V v) { return v == 0; }
inline V allOnes() { return ~V(); }
inline V splat(std::uint64_t w) { return w; }
#include "face/exact/bit_slice_kernel.inc"
}  // namespace baseline_kernel

#endif

SimdLevel bestSimdLevel() {
  if (simdLevelSupported(SimdLevel::Avx512)) return SimdLevel::Avx512;
  if (simdLevelSupported(SimdLevel::Avx2)) return SimdLevel::Avx2;
  return SimdLevel::Baseline;
}

bool simdLevelSupported(SimdLevel level) {
  switch (level) {
    case SimdLevel::Baseline: return true;
#ifdef OVALFACE_X86_KERNELS
    case SimdLevel::Avx2: return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512: return __builtin_cpu_supports("avx512f");
#else
    default: return false;
#endif
  }
  return false;
}

const char* simdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Baseline: return "baseline";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
  }
  return "?";
}

int lanesPerBlock(SimdLevel level) {
  switch (level) {
#ifdef OVALFACE_X86_KERNELS
    case SimdLevel::Avx2: return 8 * avx2_kernel::kBytes;
    case SimdLevel::Avx512: return 8 * avx512_kernel::kBytes;
#endif
    default: return 8 * baseline_kernel::kBytes;
  }
}

bool countBlocks(SimdLevel level, const BlockCount& job) {
  // More points than the planes hold would wrap the counts; a threshold above
  // every count would compare only its low bits.
  OVALFACE_EXPECTS(job.planes >= 1 && job.planes <= kMaxPlanes);
  OVALFACE_EXPECTS(job.points >= 0 && (std::int64_t(job.points) >> job.planes) == 0);
  OVALFACE_EXPECTS(std::int64_t(job.threshold) <= job.points || job.blocks == 0);
  switch (level) {
#ifdef OVALFACE_X86_KERNELS
    case SimdLevel::Avx2: return avx2_kernel::countBlocksAnyPlanes(job);
    case SimdLevel::Avx512: return avx512_kernel::countBlocksAnyPlanes(job);
#endif
    default: return baseline_kernel::countBlocksAnyPlanes(job);
  }
}

// ---- the bit stream --------------------------------------------------------

namespace {

// Padding after each copy: a block load may start up to one block past the
// stream's end, and building copy s reads one word past its own.
constexpr std::size_t kPadWords = 16;

// Appends bits to a word array, low bits first.
class BitWriter {
 public:
  explicit BitWriter(std::uint64_t* out) : out_(out) {}
  // `bits` holds n <= 64 bits, zero above them.
  void put(std::uint64_t bits, int n) {
    acc_ |= used_ < 64 ? bits << used_ : 0;
    used_ += n;
    if (used_ >= 64) {
      *out_++ = acc_;
      used_ -= 64;
      acc_ = used_ ? bits >> (n - used_) : 0;
    }
  }
  void flush() {
    if (used_) *out_++ = acc_;
  }

 private:
  std::uint64_t* out_;
  std::uint64_t acc_ = 0;
  int used_ = 0;
};

// 1 where the pixel is exactly black.
void blackFlags(const std::uint8_t* row, int n, std::uint8_t* flags) {
  for (int x = 0; x < n; ++x) flags[x] = isExactlyBlack(row + 3 * x);
}

// Eight 0/1 bytes as eight bits, the first byte lowest.
std::uint64_t packEight(const std::uint8_t* flags) {
  std::uint64_t v;
  std::memcpy(&v, flags, 8);
  return (v * 0x0102040810204080ull) >> 56;
}

// Keeps bits 0, 3, 6, .., 60 of x as bits 0 .. 20.
std::uint64_t everyThirdBit(std::uint64_t x) {
  x &= 0x1249249249249249ull;
  x = (x ^ (x >> 2)) & 0x10c30c30c30c30c3ull;
  x = (x ^ (x >> 4)) & 0x100f00f00f00f00full;
  x = (x ^ (x >> 8)) & 0x001f0000ff0000ffull;
  x = (x ^ (x >> 16)) & 0x001f00000000ffffull;
  x = (x ^ (x >> 32)) & 0x00000000001fffffull;
  return x;
}

// Of 192 bits (three words, the first lowest), those where the bit and the
// next two are set: pixel x of 64 is black when bits 3x .. 3x+2 of its
// zero-byte mask are.
struct Triples {
  std::uint64_t t0, t1, t2;
};
inline Triples allThree(const std::uint64_t (&m)[3]) {
  return {m[0] & ((m[0] >> 1) | (m[1] << 63)) & ((m[0] >> 2) | (m[1] << 62)),
          m[1] & ((m[1] >> 1) | (m[2] << 63)) & ((m[1] >> 2) | (m[2] << 62)),
          m[2] & (m[2] >> 1) & (m[2] >> 2)};
}

// Pixels 0..21 start at bits 0..63, 22..42 at 66..126, 43..63 at 129..189.
inline std::uint64_t gatherPixels(const Triples& t) {
  return everyThirdBit(t.t0) | ((t.t0 >> 63) << 21) | (everyThirdBit(t.t1 >> 2) << 22) |
         (everyThirdBit(t.t2 >> 1) << 43);
}

// Bit x set where pixel x of the 64 at `bgr` (3 bytes each) is exactly black.
struct PlainPacker {
  static std::uint64_t pack(const std::uint8_t* bgr) {
    std::uint64_t m[3];
    for (int i = 0; i < 3; ++i) {
      std::uint64_t w = 0;
#ifdef OVALFACE_X86_KERNELS
      const __m128i none = _mm_setzero_si128();
      for (int j = 0; j < 4; ++j) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 64 * i + 16 * j));
        w |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none)))) << (16 * j);
      }
#else
      for (int j = 0; j < 64; ++j) w |= std::uint64_t(bgr[64 * i + j] == 0) << j;
#endif
      m[i] = w;
    }
    return gatherPixels(allThree(m));
  }
};

// Stream words [first, last) of copy 0, 64 pixels at a time by Packer.
template <class Packer>
void packWordsWith(const Bitmap& map, std::int64_t first, std::int64_t last, std::uint64_t* words) {
  const std::int64_t w = map.width();
  std::int64_t i = first * 64;
  const std::int64_t end = std::min(last * 64, w * map.height());
  BitWriter out(words + first);
  int y = int(i / w);
  std::int64_t x = i % w;
  while (i < end) {
    const std::int64_t n = std::min(w - x, end - i);
    const std::uint8_t* row = map.row(y) + 3 * std::size_t(x);
    std::int64_t j = 0;
    for (; j + 64 <= n; j += 64) out.put(Packer::pack(row + 3 * j), 64);
    if (j < n) {  // the last pixels of the row (or of the part)
      const int take = int(n - j);
      std::uint8_t flags[64 + 8] = {};
      blackFlags(row + 3 * j, take, flags);
      std::uint64_t bits = 0;
      for (int b = 0; b < take; b += 8) bits |= packEight(flags + b) << b;
      out.put(bits, take);
    }
    i += n;
    x += n;
    if (x == w) {
      x = 0;
      ++y;
    }
  }
  out.flush();
}

#ifdef OVALFACE_X86_KERNELS
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512bw,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512bw,bmi2")
#endif
// Three compares of 64 bytes and three bit gathers.
struct Avx512Packer {
  static std::uint64_t pack(const std::uint8_t* bgr) {
    const __m512i none = _mm512_setzero_si512();
    std::uint64_t m[3];
    for (int i = 0; i < 3; ++i) m[i] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bgr + 64 * i), none);
    const Triples t = allThree(m);
    return _pext_u64(t.t0, 0x9249249249249249ull) | (_pext_u64(t.t1, 0x4924924924924924ull) << 22) |
           (_pext_u64(t.t2, 0x2492492492492492ull) << 43);
  }
};
void packWordsAvx512(const Bitmap& map, std::int64_t first, std::int64_t last, std::uint64_t* words) {
  packWordsWith<Avx512Packer>(map, first, last, words);
}
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

void packWords(SimdLevel level, const Bitmap& map, std::int64_t first, std::int64_t last,
               std::uint64_t* words) {
#ifdef OVALFACE_X86_KERNELS
  if (level == SimdLevel::Avx512 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2"))
    return packWordsAvx512(map, first, last, words);
#endif
  packWordsWith<PlainPacker>(map, first, last, words);
}

}  // namespace

BlackBits::BlackBits(const Bitmap& map, SimdLevel level, InSteps)
    : map_(map), level_(level), size_(std::int64_t(map.width()) * map.height()) {
  const std::int64_t words = streamWords();
  copyWords_ = std::size_t(words) + kPadWords;
  // Every stream word is written by the steps; only the padding needs clearing.
  words_ = std::make_unique_for_overwrite<std::uint64_t[]>(8 * copyWords_);
  for (std::size_t s = 0; s < 8; ++s) std::fill_n(words_.get() + s * copyWords_ + words, kPadWords, 0);
}

BlackBits::BlackBits(const Bitmap& map, int threads, SimdLevel level)
    : BlackBits(map, level, InSteps{}) {
  parallelFor(streamWords(), threads, [&](std::int64_t first, std::int64_t last) { pack(first, last); });
  parallelFor(streamWords(), threads, [&](std::int64_t first, std::int64_t last) { shift(first, last); });
}

void BlackBits::pack(std::int64_t firstWord, std::int64_t lastWord) {
  packWords(level_, map_, firstWord, lastWord, words_.get());
}

void BlackBits::shift(std::int64_t firstWord, std::int64_t lastWord) {
  // Copy s, word i: stream bits 64 i + s .. 64 i + s + 63.
  const std::uint64_t* copy0 = words_.get();
  for (int s = 1; s < 8; ++s) {
    std::uint64_t* copy = words_.get() + std::size_t(s) * copyWords_;
    for (std::int64_t i = firstWord; i < lastWord; ++i)
      copy[i] = (copy0[i] >> s) | (copy0[i + 1] << (64 - s));
  }
}
