#pragma once
// One picture of an evaluation: a detector's faces against the annotated ones,
// as eval counts them (FDDB's overlaps on the picture's pixel grid, its
// one-to-one pairing and its ROC points).
#include <vector>

#include "eval/fddb.h"
#include "eval/regions.h"
#include "eval/roc.h"

struct PictureMatch {
  int matched = 0;               // faces paired with an annotation by more than one half
  std::vector<RocPoint> points;  // picturePoints of the faces and their scores
};

// `found` are the detector's faces (best first) with their `scores`;
// `annotated` the annotated faces filled on the same picture (fillRegion).
PictureMatch matchPicture(const std::vector<TEllipse>& found, const std::vector<double>& scores,
                          const std::vector<RegionMask>& annotated, int pictureWidth,
                          int pictureHeight);
