#pragma once
// The finder's picture pyramid: each level is the picture made smaller by area
// averaging, so one outline half-width tried on every level covers every face
// size.
#include <vector>

#include "image/bitmap.h"

namespace finder {

struct LevelGeometry {
  int width = 0, height = 0;
  double scale = 1;  // level pixels per picture pixel
};

// Area average of `src` to width x height (a separable box filter; enlarges by copying).
Bitmap resampleArea(const Bitmap& src, int width, int height);

// Picture coordinate of a level coordinate (pixel centres line up).
int toPicture(int levelCoordinate, double scale);

// The levels of a picture of pictureWidth x pictureHeight: level k shows a
// half-width of minSize * step^k picture pixels as `radius`, down to the first
// that shows more than maxSize or has no room for an ellipse of half-width
// `radius` and half-height `halfHeight` plus the edge map's shift.
std::vector<LevelGeometry> pyramidLevels(int pictureWidth, int pictureHeight, int minSize, int maxSize,
                                         int radius, int halfHeight, double step);

}  // namespace finder
