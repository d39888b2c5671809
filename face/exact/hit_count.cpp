/*
 * Counts, for a run of neighbouring centres on one row, how many tested points of the current
 * outline fall on black pixels. setOutline comes first; a count then clears its accumulators, has
 * the needed mask rows converted, and adds one shifted mask row per point through loops picked for
 * the processor. The mask remembers which rows are converted, so later counts reuse them.
 */
#include "face/exact/hit_count.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "face/exact/hit_count_kernel.h"
#include "image/vector_level.h"

namespace hit_kernels {

namespace {

struct Kernels {
  void (*addRow)(std::uint8_t*, const std::uint8_t*, int);
  void (*addShiftedRows)(std::uint8_t*, const std::uint8_t*, const std::ptrdiff_t*, int, int);
  void (*widen)(std::uint32_t*, const std::uint8_t*, int);
};

// The AVX2 build where the processor runs it (AVX-512 adds nothing these
// loops use), else the plain one.
const Kernels& kernels() {
  // C++ runs this initialiser once even when several threads arrive together, so the processor
  // check is not repeated on later calls.
  static const Kernels k = [] {
#if defined(__x86_64__) && defined(__GNUC__)
    if (vectorLevelSupported(VectorLevel::avx2)) return Kernels{hitAddRowAvx2, hitAddShiftedRowsAvx2, hitWidenAvx2};
#endif
    return Kernels{hitAddRowBaseline, hitAddShiftedRowsBaseline, hitWidenBaseline};
  }();
  return k;
}

}  // namespace

void addRow(std::uint8_t* acc, const std::uint8_t* row, int n) { kernels().addRow(acc, row, n); }

void addShiftedRows(std::uint8_t* acc, const std::uint8_t* base, const std::ptrdiff_t* offsets, int rows, int n) {
  kernels().addShiftedRows(acc, base, offsets, rows, n);
}

void widen(std::uint32_t* wide, const std::uint8_t* bytes, int n) { kernels().widen(wide, bytes, n); }

}  // namespace hit_kernels

BlackMask::BlackMask(const Bitmap& map) : map_(map) { bits_.resize(map.width(), map.height()); }

void BlackMask::prepareThrough(std::int64_t y) {
  // A y below the map stops at the last row, and a negative y converts nothing.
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
  // The points are sorted by dy, so the last one has the largest.
  lowest_ = points_.empty() ? 0 : points_.back().dy;
  flat_.clear();
  // With a mask 100 wide, the point (-3, 2) becomes 2 * 100 - 3 = 197.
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
    // With w = 100 and n = 10, mx = -3 leaves centres 3 to 9 of the run, and mx = 95 leaves 0 to
    // 4.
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
  // 600 points go in batches of 255, 255 and 90, each widened before its bytes could wrap.
  for (std::size_t first = 0; first < points_.size(); first += kBytePoints) {
    const std::size_t last = std::min(points_.size(), first + kBytePoints);
    // Earlier batches are already summed in wide_, so keeping their bytes would count them twice.
    std::memset(bytes_.data(), 0, std::size_t(n));
    addPoints(first, last, x0, y, n);
    hit_kernels::widen(wide_.data(), bytes_.data(), n);
  }
  return wide_.data();
}
