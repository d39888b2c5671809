#pragma once
// The bit-sliced counting behind the fast exact search.
//
// The map's black pixels become one bit stream: bit y * W + x is pixel (x, y),
// rows back to back. A candidate centre is a lane of that stream too, and a
// tested point (dx, dy) of an outline is the constant lane offset dy * W + dx,
// so for a block of consecutive lanes one point is one unaligned load of the
// stream. The loads are added up per lane in bit-sliced counters (plane p
// holds bit p of every lane's hit count), a few logic operations per point
// for 128, 256 or 512 centres at once. Lanes whose centre is not a candidate
// (the margins between rows) are counted too and ignored by the caller.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/bitmap.h"
#include "image/contract.h"
#include "image/vector_level.h"

// The counting kernel has one build per vector level (face/exact/
// bit_slice_kernel.cpp); all give the same counts.
// Lanes (centres) counted per block.
int lanesPerBlock(VectorLevel level);

// The black pixels of a map as a bit stream, kept in eight copies: copy s
// starts s bits further on, so a load starting at any bit is a byte-aligned
// load from one of them. Reads up to 512 bits past the stream's end give 0.
// The map must outlive the building.
class BlackBits {
 public:
  // Converts `map` (exactly black = 1) over `threads` threads (at least 1),
  // with the instructions of `level` (any level gives the same bits).
  BlackBits(const Bitmap& map, int threads, VectorLevel level = bestVectorLevel());

  // Building in steps, for a caller that shares the work among threads it
  // already runs: the bits are ready once every word has been through pack()
  // and then every word through shift(). Calls for different words may run
  // at the same time; shift() only after every pack() has ended.
  struct InSteps {};
  BlackBits(const Bitmap& map, VectorLevel level, InSteps);
  std::int64_t streamWords() const { return (size_ + 63) / 64; }
  void pack(std::int64_t firstWord, std::int64_t lastWord);   // [first, last)
  void shift(std::int64_t firstWord, std::int64_t lastWord);

  std::int64_t size() const { return size_; }
  // The byte at which a load of the bits starting at `bit` (>= 0) begins.
  const std::uint8_t* at(std::int64_t bit) const {
    OVALFACE_EXPECTS(bit >= 0 && bit <= size_);
    return reinterpret_cast<const std::uint8_t*>(words_.get() + std::size_t(bit & 7) * copyWords_) +
           (bit >> 3);
  }

 private:
  const Bitmap& map_;
  VectorLevel level_;
  std::int64_t size_ = 0;        // W * H bits
  std::size_t copyWords_ = 0;    // words per copy, padding included
  std::unique_ptr<std::uint64_t[]> words_;  // copy s at s * copyWords_
};

// Hit counts of `blocks` blocks of consecutive lanes. Point k of the outline
// reads block m at rows[k] + m * lanesPerBlock / 8 (a BlackBits::at pointer).
// Out: plane p (p < planes) of block m's counts at out + p * planeWords + m *
// (lanesPerBlock / 64), and after the planes a mask of the lanes whose count
// is at least `threshold` (at most `points`). planes must cover points
// (points < 2^planes) and be at most kMaxPlanes. Returns true when some lane
// reached the threshold. With `skipHopeless`, a block whose lanes can no
// longer reach the threshold (too few points left for any lane's count so far)
// stops early: its mask reads as no lane reached and its planes are not
// written. The lanes that reach the threshold have exact counts either way.
struct BlockCount {
  const std::uint8_t* const* rows = nullptr;
  int points = 0;
  std::int64_t blocks = 0;
  int planes = 0;
  std::uint32_t threshold = 0;
  std::uint64_t* out = nullptr;
  std::size_t planeWords = 0;
  bool skipHopeless = false;
};
constexpr int kMaxPlanes = 20;
bool countBlocks(VectorLevel level, const BlockCount& job);
