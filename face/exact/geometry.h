#pragma once
// The geometry every search over an edge map shares (the exact search, the
// finder and the score pictures): the ellipse's shape, the points of an
// outline that are tested, where its candidate centres lie, how a candidate
// scores and which map pixels count.
#include <cstdint>
#include <vector>

#include "face/exact/outline.h"
#include "image/bitmap.h"

// The vertical semi-axis for horizontal semi-axis a >= 1: the largest integer
// below 1.2 a, that is (6a - 1) / 5 (clamped to 32 bits for any input).
std::int32_t verticalSemiAxis(std::int32_t a);

// The largest radius an exact search accepts: its vertical semi-axis
// kLargestHalfHeight gives the chain's longest step, (0, -32768), which must
// fit a 16-bit step.
constexpr std::int32_t kLargestRadius = 27307;
constexpr std::int32_t kLargestHalfHeight = 32768;

// A map pixel counts when it is exactly black: all three bytes 0.
inline bool isExactlyBlack(const std::uint8_t* bgr) { return (bgr[0] | bgr[1] | bgr[2]) == 0; }

// A tested point of an outline, relative to the candidate centre.
struct TestedOffset {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
};

// The tested points p0 .. p(count-2) of `e` (the last point is never tested;
// repeated points stay repeated), sorted row by row: sums do not depend on the
// order, and row order keeps the map reads close. Returns true when every
// point lies within the outline's a x b box; then every point of every
// candidate lies inside the map and can be read unchecked.
bool testedOffsets(const TOutline& e, std::vector<TestedOffset>& out);

// Candidate centres of one outline on a map of width x height: x in [x0, x1],
// y in [y0, y1], where the whole a x b box fits. An empty entry or one with
// negative semi-axes has none.
struct CandidateBox {
  std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
};
CandidateBox candidatesOf(std::int64_t width, std::int64_t height, const TOutline& e);
inline CandidateBox candidatesOf(const Bitmap& map, const TOutline& e) {
  return candidatesOf(map.width(), map.height(), e);
}

// A candidate's score: hits per thousand tested-or-not points, truncated.
inline std::int32_t scoreOf(std::int64_t hits, std::int32_t count) {
  return static_cast<std::int32_t>(hits * 1000 / count);
}
