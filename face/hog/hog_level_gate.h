#pragma once
// The skin gate on one pyramid level: which of its windows are scanned, and
// the crops of the level whose features the scan computes for them.
#include <vector>

#include "face/hog/hog_gate.h"
#include "face/hog/hog_scan.h"

// Feature positions [r0, r1] x [c0, c1] of a level's filter output (inclusive).
struct GateBox {
  long r0, r1, c0, c1;
};

// Which windows of a pyramid level the skin gate lets through: one byte per
// position of the whole level's filter output (HogScanJob::gate), and boxes
// around the groups of those let through, apart enough that their crops
// share little, top to bottom, left to right.
struct LevelGate {
  std::vector<unsigned char> open;
  long rows = 0, cols = 0;
  std::vector<GateBox> boxes;
};

// The gate of level `level` (levelRows x levelCols pixels) of the pyramid of
// a picture doubled `doublings` times, whose skin is `skin`.
LevelGate gateOf(const SkinIntegral& skin, long levelRows, long levelCols, unsigned level, int doublings,
                 const HogGeometry& g);

// The boxes to scan crops for: the gate's own, or one around them all when
// their crops would cover most of the level anyway.
std::vector<GateBox> gateScanBoxes(const LevelGate& gate, long levelRows, long levelCols, const HogGeometry& g);
