#pragma once
// Upright ellipses as chains of unit steps. Walking a chain from a centre visits
// the perimeter with additions only: step 0 leads from the centre to the top
// point (0, -b); the chain runs clockwise on screen and ends one column left of
// the top point without closing.
#include <cstdint>
#include <memory>
#include <span>

struct TOutlineStep {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
};

struct TOutline {
  std::int32_t count = 0;  // number of steps; 0 = empty entry
  std::unique_ptr<TOutlineStep[]> steps;
  std::int32_t a = 0;      // horizontal semi-axis
  std::int32_t b = 0;      // vertical semi-axis
};

// Most outlines one detection run builds (entry i holds radius minRadius + i).
constexpr int OUTLINE_CAPACITY = 25;

// Where the ellipse's slope is 1 in magnitude: P columns and Q rows from the
// centre. The chain steps in x where the ellipse is flatter, in y where it is
// steeper, and has 4P + 4Q + 4 steps.
struct SlopePoint {
  std::int64_t P = 0;
  std::int64_t Q = 0;
};
SlopePoint slopePoint(std::int32_t a, std::int32_t b);

// Builds the outline for semi-axes a >= 1, b >= 1 into `entry`, overwriting it.
// Throws UserError("Out of memory") when the chain cannot be allocated; the
// entry is then left as it was.
void makeEllipticalOutline(TOutline& entry, std::int32_t a, std::int32_t b);

// Sets count to 0 and releases the chain.
void freeOutline(TOutline& entry);
