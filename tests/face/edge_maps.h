#pragma once
// Small edge maps for the head-search tests.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "face/exact/outline.h"
#include "image/bitmap.h"

// A w x h map, white with a black pixel wherever the seeded generator draws
// below `density` (0: all white, 1: all black).
inline Bitmap randomEdgeMap(int w, int h, double density, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  Bitmap map(w, h, clWhite);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (draw(random) < density) map.setPixel(x, y, clBlack);
  return map;
}

// Outlines of the detector's shape for radii first .. last, owned by the test.
class TestTable {
 public:
  TestTable(int first, int last) : entries_(std::size_t(last - first + 1)) {
    for (int a = first; a <= last; ++a)
      makeEllipticalOutline(entries_[std::size_t(a - first)], a, (6 * a - 1) / 5);
  }
  std::span<const TOutline> span() const { return entries_; }
  const TOutline& operator[](std::size_t i) const { return entries_[i]; }

 private:
  std::vector<TOutline> entries_;
};

// Points p0 .. p(count-1) of e around (cx, cy).
inline std::vector<std::pair<int, int>> pointsAround(const TOutline& e, int cx, int cy) {
  std::vector<std::pair<int, int>> points;
  for (int k = 0; k < e.count; ++k) {
    cx += e.steps[k].dx;
    cy += e.steps[k].dy;
    points.emplace_back(cx, cy);
  }
  return points;
}
