#pragma once
// The finder's scores per centre of one level, their smoothing, the peaks
// kept as faces and the fold into the picture's score grid. (Overlap
// suppression across levels: suppressOverlaps in finder.h.)
#include <cstdint>
#include <vector>

#include "face/template/finder.h"
#include "face/template/picture_pyramid.h"
#include "image/plane.h"

namespace finder {

// One level's best score per centre (-1: no ellipse fits) and the inside
// skin share that came with it.
struct LevelScores {
  Plane<std::int16_t> best;
  Plane<std::int16_t> skin;
  int width() const { return best.width(); }
  int height() const { return best.height(); }
};

// Each centre's score becomes the mean over its (2 radius + 1)^2
// neighbourhood (centres where no ellipse fits count as 0): a face scores
// well over a patch of centres, a lucky texture spot alone.
void smoothScores(LevelScores& s, int radius);

// Centres that reach the floor and beat every neighbour (ties: the first in
// scan order), as faces of half-width a and half-height halfHeight (level
// pixels) in picture coordinates.
void collectPeaks(const LevelScores& s, const LevelGeometry& g, int a, int halfHeight, int floor,
                  std::vector<FoundFace>& faces);

// Folds a level's best scores into the picture's score grid.
void foldScores(const LevelScores& s, const LevelGeometry& g, ScoreGrid& grid);

}  // namespace finder
