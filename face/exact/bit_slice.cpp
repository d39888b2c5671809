#include "face/exact/bit_slice.h"

#include <algorithm>
#include <cstring>

#include "face/exact/bit_pack.h"
#include "face/exact/bit_slice_kernel.h"
#include "face/exact/geometry.h"
#include "image/contract.h"
#include "image/parallel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define OVALFACE_X86_KERNELS 1
#include <immintrin.h>
#endif

int lanesPerBlock(VectorLevel level) {
  switch (level) {
#ifdef OVALFACE_X86_KERNELS
    case VectorLevel::avx2: return 8 * kAvx2BlockBytes;
    case VectorLevel::avx512: return 8 * kAvx512BlockBytes;
#endif
    default: return 8 * kBaselineBlockBytes;
  }
}

bool countBlocks(VectorLevel level, const BlockCount& job) {
  // More points than the planes hold would wrap the counts; a threshold above
  // every count would compare only its low bits.
  OVALFACE_EXPECTS(job.planes >= 1 && job.planes <= kMaxPlanes);
  OVALFACE_EXPECTS(job.points >= 0 && (std::int64_t(job.points) >> job.planes) == 0);
  OVALFACE_EXPECTS(std::int64_t(job.threshold) <= job.points || job.blocks == 0);
  switch (level) {
#ifdef OVALFACE_X86_KERNELS
    case VectorLevel::avx2: return countBlocksAvx2(job);
    case VectorLevel::avx512: return countBlocksAvx512(job);
#endif
    default: return countBlocksBaseline(job);
  }
}

// ---- the bit stream --------------------------------------------------------

namespace {

// Padding after each copy: a block load may start up to one block past the
// stream's end, and building copy s reads one word past its own.
constexpr std::size_t kPadWords = 16;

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

void packWords(VectorLevel level, const Bitmap& map, std::int64_t first, std::int64_t last,
               std::uint64_t* words) {
  const std::uint8_t* pixels = map.height() ? map.row(0) : nullptr;
#ifdef OVALFACE_X86_KERNELS
  if (level == VectorLevel::avx512) return packWordsAvx512(pixels, map.width(), map.height(), first, last, words);
#endif
  packWordsWith<PlainPacker>(pixels, map.width(), map.height(), first, last, words);
}

}  // namespace

BlackBits::BlackBits(const Bitmap& map, VectorLevel level, InSteps)
    : map_(map), level_(level), size_(std::int64_t(map.width()) * map.height()) {
  const std::int64_t words = streamWords();
  copyWords_ = std::size_t(words) + kPadWords;
  // Every stream word is written by the steps; only the padding needs clearing.
  words_ = std::make_unique_for_overwrite<std::uint64_t[]>(8 * copyWords_);
  for (std::size_t s = 0; s < 8; ++s) std::fill_n(words_.get() + s * copyWords_ + words, kPadWords, 0);
}

BlackBits::BlackBits(const Bitmap& map, int threads, VectorLevel level)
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
