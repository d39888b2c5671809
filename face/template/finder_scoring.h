#pragma once
// The finder's score of one candidate at one pyramid level: what a level
// holds for it (luminance, skin and edges as summed-area tables, the edge
// map) and the terms it combines (finder.h lists them).
#include <cstdint>

#include "face/template/face_template.h"
#include "face/template/finder.h"
#include "image/bitmap.h"
#include "image/plane.h"

namespace finder {

// What the scoring reads at one level.
struct Level {
  Bitmap picture;
  Bitmap map;  // smoothImage(picture), shifted up-left against it (EdgeMapOffset)
  IntegralImage luminance, skin, edges;  // edges in the level's own coordinates
  Plane<std::uint8_t> grey;              // luminance per pixel

  // Makes this the level of `levelPicture`, reusing the storage of the last one.
  void prepare(const Bitmap& levelPicture, SkinModel model, bool useSkin);
};

struct Scorer {
  const Level& level;
  bool useSkin;
  const FinderWeights& weights;
  int width, height;  // the level's

  // The terms of the candidate centred at (cx, cy) whose outline has `hits`
  // of `count` points on edges; false when a gate refuses it (skin still set).
  bool terms(const FaceTemplate& face, int cx, int cy, int hits, int count, CandidateTerms& t) const;

 private:
  double layoutOf(const FaceTemplate& face, int cx, int cy) const;
  double symmetryOf(const FaceTemplate& face, int cx, int cy) const;
  double meanOf(const IntegralImage& table, const Box& box, int cx, int cy) const;
};

}  // namespace finder
