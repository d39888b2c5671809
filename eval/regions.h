#pragma once
// Face regions on a picture's pixel grid, as FDDB's own evaluation program
// makes them, so that overlaps (and so every ROC row) come out the same: each
// ellipse is filled with OpenCV's ellipse drawing (centre rounded through a
// float, semi-axes cut to whole pixels, angle in degrees as that program turns
// the annotation's radians), clipped to the picture. The drawing lives in the
// module ovalface-eval-regions.so (region_fill.cpp), opened on the first region,
// so only evaluations load OpenCV.
#include <cstdint>
#include <string>
#include <vector>

#include "eval/fddb.h"

// A region as runs of pixels along its rows, so a face as large as the picture
// costs a few bytes a row, not a byte a pixel.
struct RegionMask {
  int left = 0;  // the box held, in picture pixels (clipped to the picture)
  int top = 0;
  int width = 0;
  int height = 0;
  struct Run {
    int from, to;  // picture columns [from, to) inside the region
  };
  std::vector<Run> runs;                // row by row, left to right
  std::vector<std::uint32_t> rowRuns;  // height + 1: row y's runs are [rowRuns[y - top], rowRuns[y - top + 1])
  long area = 0;                        // pixels inside
  bool at(int x, int y) const;          // picture coordinates; false outside the box
};

// `e` filled on a picture of pictureWidth x pictureHeight pixels. Throws
// UserError("Cannot load the region module <path>: <reason>") when the module
// is missing.
RegionMask fillRegion(const TEllipse& e, int pictureWidth, int pictureHeight);

// Pixels in both over pixels in either (0 when both are empty).
double regionOverlap(const RegionMask& a, const RegionMask& b);

// The module's one entry point, ovalface_region_fill(), gives this table.
struct RegionFillTable {
  int version;  // kRegionFillVersion
  // 0: done; 2: out of memory; 3: another failure (message).
  int (*fill)(const TEllipse* e, int pictureWidth, int pictureHeight, RegionMask* out, std::string* message);
};
constexpr int kRegionFillVersion = 2;
