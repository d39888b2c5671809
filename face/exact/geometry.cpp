/*
 * Turns an outline's size and step chain into its tested points and the range of centres whose box
 * fits the map.
 */
#include "face/exact/geometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

std::int32_t verticalSemiAxis(std::int32_t a) {
  // For a = 10 this gives 59 / 5 = 11, strictly below 12; the 64-bit product cannot overflow.
  const std::int64_t b = (6 * std::int64_t(a) - 1) / 5;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool testedOffsets(const TOutline& e, std::vector<TestedOffset>& out) {
  out.clear();
  std::int64_t dx = 0, dy = 0;
  bool inBox = e.a >= 0 && e.b >= 0;
  // Each step is relative to the previous point, so the running sums are offsets from the centre.
  for (std::int32_t k = 0; k + 1 < e.count; ++k) {
    dx += e.steps[k].dx;
    dy += e.steps[k].dy;
    out.push_back({dx, dy});
    inBox = inBox && std::abs(dx) <= e.a && std::abs(dy) <= e.b;
  }
  std::sort(out.begin(), out.end(), [](const TestedOffset& p, const TestedOffset& q) {
    return p.dy != q.dy ? p.dy < q.dy : p.dx < q.dx;
  });
  return inBox;
}

CandidateBox candidatesOf(std::int64_t width, std::int64_t height, const TOutline& e) {
  CandidateBox box;
  if (e.count <= 0 || e.a < 0 || e.b < 0) return box;
  box.x0 = e.a;
  box.x1 = width - e.a - 1;
  box.y0 = e.b;
  box.y1 = height - e.b - 1;
  return box;
}
