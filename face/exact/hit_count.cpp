#include "face/exact/hit_count.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Baseline x86-64 has only SSE2; a second AVX2 build of each kernel is picked
// at load time on machines that have it. Results are integers, so both builds
// give the same counts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OVALFACE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OVALFACE_VECTOR_CLONES
#endif

namespace hit_kernels {

OVALFACE_VECTOR_CLONES
void addRow(std::uint8_t* __restrict acc, const std::uint8_t* __restrict row, int n) {
  for (int j = 0; j < n; ++j) acc[j] = std::uint8_t(acc[j] + row[j]);
}

OVALFACE_VECTOR_CLONES
void addShiftedRows(std::uint8_t* __restrict acc, const std::uint8_t* base,
                    const std::ptrdiff_t* offsets, int rows, int n) {
  int k = 0;
  // Eight rows per pass: one load and store of the accumulator for eight adds.
  for (; k + 8 <= rows; k += 8) {
    const std::uint8_t* __restrict r0 = base + offsets[k];
    const std::uint8_t* __restrict r1 = base + offsets[k + 1];
    const std::uint8_t* __restrict r2 = base + offsets[k + 2];
    const std::uint8_t* __restrict r3 = base + offsets[k + 3];
    const std::uint8_t* __restrict r4 = base + offsets[k + 4];
    const std::uint8_t* __restrict r5 = base + offsets[k + 5];
    const std::uint8_t* __restrict r6 = base + offsets[k + 6];
    const std::uint8_t* __restrict r7 = base + offsets[k + 7];
    for (int j = 0; j < n; ++j) {
      acc[j] = std::uint8_t(acc[j] + ((r0[j] + r1[j]) + (r2[j] + r3[j])) +
                            ((r4[j] + r5[j]) + (r6[j] + r7[j])));
    }
  }
  for (; k < rows; ++k) addRow(acc, base + offsets[k], n);
}

OVALFACE_VECTOR_CLONES
void widen(std::uint32_t* __restrict wide, const std::uint8_t* __restrict bytes, int n) {
  for (int j = 0; j < n; ++j) wide[j] += bytes[j];
}

}  // namespace hit_kernels

BlackMask::BlackMask(const Bitmap& map) : map_(map) { bits_.resize(map.width(), map.height()); }

void BlackMask::prepareThrough(std::int64_t y) {
  const int last = int(std::min<std::int64_t>(y, height() - 1));
  const int width = bits_.width();
  for (; prepared_ <= last; ++prepared_) {
    const std::uint8_t* in = map_.row(prepared_);
    std::uint8_t* out = bits_.row(prepared_);
    for (int x = 0; x < width; ++x) out[x] = isExactlyBlack(in + 3 * x);
  }
}

HitCounter::HitCounter(BlackMask& mask, int maxRun)
    : mask_(mask), bytes_(std::size_t(maxRun)), wide_(std::size_t(maxRun)) {}

void HitCounter::setOutline(const TOutline& e) {
  // Points within the outline's box are read unchecked, as flat mask offsets.
  inBox_ = testedOffsets(e, points_);
  lowest_ = points_.empty() ? 0 : points_.back().dy;
  flat_.clear();
  if (inBox_)
    for (const TestedOffset& p : points_) flat_.push_back(std::ptrdiff_t(p.dy * mask_.width() + p.dx));
}

void HitCounter::addPoints(std::size_t first, std::size_t last, std::int64_t x0,
                           std::int64_t y, int n) {
  mask_.prepareThrough(y + lowest_);
  std::uint8_t* acc = bytes_.data();
  if (inBox_) {
    const std::uint8_t* centre = mask_.row(int(y)) + x0;
    hit_kernels::addShiftedRows(acc, centre, flat_.data() + first, int(last - first), n);
    return;
  }
  const std::int64_t w = mask_.width();
  const std::int64_t h = mask_.height();
  for (std::size_t k = first; k < last; ++k) {
    const std::int64_t my = y + points_[k].dy;
    const std::int64_t mx = x0 + points_[k].dx;
    if (my < 0 || my >= h) continue;
    // Only the part of the row that lies inside the map can hold black.
    const std::int64_t lo = std::max<std::int64_t>(0, -mx);
    const std::int64_t hi = std::min<std::int64_t>(n, w - mx);
    if (lo < hi) hit_kernels::addRow(acc + lo, mask_.row(int(my)) + mx + lo, int(hi - lo));
  }
}

const std::uint8_t* HitCounter::countBytes(std::int64_t x0, std::int64_t y, int n) {
  std::memset(bytes_.data(), 0, std::size_t(n));
  addPoints(0, points_.size(), x0, y, n);
  return bytes_.data();
}

const std::uint32_t* HitCounter::countWide(std::int64_t x0, std::int64_t y, int n) {
  std::fill_n(wide_.begin(), n, 0u);
  for (std::size_t first = 0; first < points_.size(); first += kBytePoints) {
    const std::size_t last = std::min(points_.size(), first + kBytePoints);
    std::memset(bytes_.data(), 0, std::size_t(n));
    addPoints(first, last, x0, y, n);
    hit_kernels::widen(wide_.data(), bytes_.data(), n);
  }
  return wide_.data();
}
