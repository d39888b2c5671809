#pragma once
// Hit counts of one outline for a run of consecutive candidate centres on one
// row, as sums of shifted rows of a black mask (one shifted add per tested
// point) in byte accumulators. The fast exact search uses them for outlines whose
// points leave their a x b box, where reads can fall outside the map; the
// outlines of a detection run go through the bit-sliced counts (bit_slice.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "face/exact/geometry.h"
#include "face/exact/outline.h"
#include "image/bitmap.h"
#include "image/contract.h"
#include "image/plane.h"

// One byte per map pixel: 1 where the pixel is exactly black, 0 elsewhere.
// Rows are converted from the top down as a search first needs them, so the
// work (and the first touch of fresh memory, slow on large pictures) is spread
// over the search instead of delaying its first progress report.
class BlackMask {
 public:
  // `map` must outlive the mask and stay unchanged.
  explicit BlackMask(const Bitmap& map);
  int width() const { return bits_.width(); }
  int height() const { return bits_.height(); }
  // Converts every row up to y (clipped to the map) that is not converted yet.
  void prepareThrough(std::int64_t y);
  // Row y, which must be prepared.
  const std::uint8_t* row(int y) const {
    OVALFACE_EXPECTS(y >= 0 && y < prepared_);
    return bits_.row(y);
  }

 private:
  const Bitmap& map_;
  int prepared_ = 0;  // rows 0 .. prepared_-1 are converted
  Plane<std::uint8_t> bits_;
};

// Hits of the current outline at centres (x0 .. x0+n-1, y), n <= maxRun. Tested
// points that fall outside the mask count as not black.
class HitCounter {
 public:
  HitCounter(BlackMask& mask, int maxRun);

  // Takes the tested points p0 .. p(count-2) of `e` (repeated points stay repeated).
  void setOutline(const TOutline& e);
  // True when every hit count fits a byte (at most 255 tested points).
  bool fitsBytes() const { return points_.size() <= kBytePoints; }
  // Valid until the next call; only when fitsBytes().
  const std::uint8_t* countBytes(std::int64_t x0, std::int64_t y, int n);
  // Valid until the next call; any outline.
  const std::uint32_t* countWide(std::int64_t x0, std::int64_t y, int n);

 private:
  // A byte accumulator takes at most 255 points before it could wrap.
  static constexpr std::size_t kBytePoints = 255;
  void addPoints(std::size_t first, std::size_t last, std::int64_t x0, std::int64_t y, int n);

  BlackMask& mask_;
  std::vector<TestedOffset> points_;
  std::int64_t lowest_ = 0;  // largest dy of the points
  bool inBox_ = false;
  std::vector<std::ptrdiff_t> flat_;  // points as offsets in the mask, when inBox_
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> wide_;
};

// The vector kernels: the AVX2 build where the processor runs it (face/exact/
// hit_count_kernel.cpp), else the plain one; every build gives the same counts.
namespace hit_kernels {
// acc[j] += base[offsets[k] + j] for k < rows, j < n.
void addShiftedRows(std::uint8_t* acc, const std::uint8_t* base, const std::ptrdiff_t* offsets,
                    int rows, int n);
// acc[j] += row[j] for j < n.
void addRow(std::uint8_t* acc, const std::uint8_t* row, int n);
// wide[j] += bytes[j] for j < n.
void widen(std::uint32_t* wide, const std::uint8_t* bytes, int n);
}  // namespace hit_kernels
