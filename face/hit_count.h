#pragma once
// The inner work of the fast head search: hit counts of one outline for a run
// of consecutive candidate centres on one row, as sums of shifted rows of a
// black mask (one shifted add per tested point) in byte accumulators.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "face/outline.h"
#include "image/bitmap.h"

// One byte per map pixel: 1 where the pixel is exactly black, 0 elsewhere.
class BlackMask {
 public:
  explicit BlackMask(const Bitmap& map);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint8_t* row(int y) const { return &bits_[std::size_t(y) * std::size_t(width_)]; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bits_;
};

// Hits of the current outline at centres (x0 .. x0+n-1, y), n <= maxRun. Tested
// points that fall outside the mask count as not black.
class HitCounter {
 public:
  HitCounter(const BlackMask& mask, int maxRun);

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
  struct Offset {
    std::int64_t dx;
    std::int64_t dy;
  };

  void addPoints(std::size_t first, std::size_t last, std::int64_t x0, std::int64_t y, int n);

  const BlackMask& mask_;
  std::vector<Offset> points_;
  bool inBox_ = false;
  std::vector<std::ptrdiff_t> flat_;  // points as offsets in the mask, when inBox_
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> wide_;
};

// The vector kernels (built for AVX2 too where the compiler can, chosen at run time).
namespace hit_kernels {
// acc[j] += base[offsets[k] + j] for k < rows, j < n.
void addShiftedRows(std::uint8_t* acc, const std::uint8_t* base, const std::ptrdiff_t* offsets,
                    int rows, int n);
// acc[j] += row[j] for j < n.
void addRow(std::uint8_t* acc, const std::uint8_t* row, int n);
// wide[j] += bytes[j] for j < n.
void widen(std::uint32_t* wide, const std::uint8_t* bytes, int n);
}  // namespace hit_kernels
