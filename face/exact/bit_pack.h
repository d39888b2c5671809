#pragma once
// Packing a picture's exactly black pixels into the bit stream's words
// (face/exact/bit_slice.h), shared by the plain build (bit_slice.cpp) and the
// AVX-512 one (bit_slice_kernel.cpp). Everything here has internal linkage
// and reads the picture through plain pointers: each build keeps its own
// copy, compiled for its own instructions, and none is picked by the linker
// for another.
#include <cstdint>
#include <cstring>

namespace {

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
  for (int x = 0; x < n; ++x) flags[x] = (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) == 0;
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

// Stream words [first, last) of copy 0, 64 pixels at a time by Packer, of
// the picture of w x h pixels whose rows of 3 w bytes start at `pixels`.
template <class Packer>
void packWordsWith(const std::uint8_t* pixels, std::int64_t w, std::int64_t h, std::int64_t first,
                   std::int64_t last, std::uint64_t* words) {
  std::int64_t i = first * 64;
  const std::int64_t end = last * 64 < w * h ? last * 64 : w * h;
  BitWriter out(words + first);
  int y = int(i / w);
  std::int64_t x = i % w;
  while (i < end) {
    const std::int64_t n = w - x < end - i ? w - x : end - i;
    const std::uint8_t* row = pixels + 3 * (std::size_t(y) * std::size_t(w) + std::size_t(x));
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

}  // namespace
