// The face finder on made-up pictures whose answer is known, its overlap
// suppression, and the score pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "face/exact/detection_run.h"
#include "face/template/finder.h"
#include "face/exact/exact_search.h"
#include "face/exact/score_map.h"
#include "image/user_error.h"
#include "maps/edge_map.h"
#include "drawn_faces.h"

namespace {

Bitmap asGrey(const Bitmap& src) {
  Bitmap out = src;
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const TColor c = src.pixel(x, y);
      const auto v = std::uint8_t((redOf(c) * 77 + greenOf(c) * 150 + blueOf(c) * 29) >> 8);
      out.setPixel(x, y, rgb(v, v, v));
    }
  return out;
}

// True when `found` holds a face around (cx, cy) of about half-width a. On drawn
// faces the finder may settle on the eyes-and-mouth core, down to 0.6 a.
bool hasFaceNear(const FinderResult& r, int cx, int cy, int a) {
  for (const FoundFace& f : r.faces)
    if (std::abs(f.x - cx) <= a / 3 && std::abs(f.y - cy) <= a / 2 && f.radius >= a * 0.55 && f.radius <= a * 1.3)
      return true;
  return false;
}

TEST(Finder, FindsADrawnFaceAmongEdgeTexture) {
  Bitmap picture = texture(200, 180, 1);
  drawFace(picture, 100, 95, 30, kSkin);
  const FinderResult r = findFaces(picture, FinderOptions{});
  EXPECT_FALSE(r.grey);
  ASSERT_EQ(r.faces.size(), 1u);
  EXPECT_TRUE(hasFaceNear(r, 100, 95, 30)) << r.faces[0].x << "," << r.faces[0].y << " r" << r.faces[0].radius;
  EXPECT_GT(r.faces[0].skin, 500);
  EXPECT_GE(r.faces[0].score, FinderWeights{}.floor);
}

// The layout term of the candidate closest to a face at (cx, cy) of half-width a.
float layoutAt(const Bitmap& picture, int cx, int cy, int a) {
  FinderOptions all;
  all.weights.eyeGate = -1.0;  // keep candidates the eye gate would refuse
  bool grey = false;
  const MeasuredCandidate* best = nullptr;
  const std::vector<MeasuredCandidate> candidates = measureCandidates(picture, all, grey);
  auto distance = [&](const FoundFace& f) { return std::abs(f.x - cx) + std::abs(f.y - cy) + std::abs(f.radius - a); };
  for (const MeasuredCandidate& c : candidates)
    if (!best || distance(c.face) < distance(best->face)) best = &c;
  return best ? best->terms.layout : -2.0f;
}

TEST(Finder, LayoutHoldsOnAnUprightFaceAndFailsUpsideDown) {
  Bitmap upright(200, 180);
  upright.fill(rgb(90, 110, 90));
  drawFace(upright, 100, 95, 30, kSkin);
  Bitmap flipped(200, 180);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 200; ++x) flipped.setPixel(x, 179 - y, upright.pixel(x, y));
  // Upside down the eyes fall on the mouth's box and the mouth on the eyes':
  // the relations that still hold are those between flat parts, near 0.
  EXPECT_GT(layoutAt(upright, 100, 95, 30), 0.5f);
  EXPECT_LT(layoutAt(flipped, 100, 84, 30), 0.25f);
}

TEST(Finder, GreyPictureIsFlaggedAndFallsBackToTheEdgeScore) {
  Bitmap picture = texture(200, 180, 2);
  drawFace(picture, 100, 95, 30, kSkin);
  const FinderResult r = findFaces(asGrey(picture), FinderOptions{});
  EXPECT_TRUE(r.grey);
  EXPECT_TRUE(hasFaceNear(r, 100, 95, 30));
  for (const FoundFace& f : r.faces) EXPECT_EQ(f.skin, 0);
}

TEST(Finder, FindsTwoFacesOfDifferentSizes) {
  Bitmap picture = texture(320, 220, 3);
  drawFace(picture, 70, 80, 20, kSkin);
  drawFace(picture, 210, 115, 48, kSkin);
  const FinderResult r = findFaces(picture, FinderOptions{});
  // Both, each at its place; the sizes come out about a third small on drawn
  // faces (the eyes-and-mouth core scores as well as the whole face), so only
  // their order is held here.
  ASSERT_EQ(r.faces.size(), 2u);
  const FoundFace& small = r.faces[0].x < r.faces[1].x ? r.faces[0] : r.faces[1];
  const FoundFace& big = r.faces[0].x < r.faces[1].x ? r.faces[1] : r.faces[0];
  EXPECT_NEAR(small.x, 70, 5);
  EXPECT_NEAR(small.y, 80, 8);
  EXPECT_NEAR(big.x, 210, 8);
  EXPECT_NEAR(big.y, 115, 12);
  EXPECT_GE(small.radius, 12);
  EXPECT_GE(big.radius, 2 * small.radius);
}

TEST(Finder, SkinGateRefusesAFaceWithoutSkinUnlessSwitchedOff) {
  Bitmap picture = texture(200, 180, 4);
  drawFace(picture, 100, 95, 30, kLilac);
  for (SkinModel model : {SkinModel::crcb, SkinModel::hsv}) {
    FinderOptions o;
    o.skin = model;
    EXPECT_TRUE(findFaces(picture, o).faces.empty());
  }
  FinderOptions none;
  none.skin = SkinModel::none;
  EXPECT_TRUE(hasFaceNear(findFaces(picture, none), 100, 95, 30));
}

TEST(Finder, ReportsNothingWithoutAFace) {
  for (unsigned seed : {5u, 6u}) {
    EXPECT_TRUE(findFaces(texture(240, 200, seed), FinderOptions{}).faces.empty());
    Bitmap skinWall(240, 200, kSkin);
    EXPECT_TRUE(findFaces(skinWall, FinderOptions{}).faces.empty());
  }
}

TEST(Finder, SizeLimitsAndRefusals) {
  Bitmap picture = texture(320, 220, 3);
  drawFace(picture, 70, 80, 20, kSkin);
  drawFace(picture, 210, 115, 48, kSkin);
  FinderOptions small;
  small.maxSize = 30;
  const FinderResult r = findFaces(picture, small);
  ASSERT_FALSE(r.faces.empty());
  for (const FoundFace& f : r.faces) EXPECT_LE(f.radius, 31);
  FinderOptions one;
  one.maxFaces = 1;
  EXPECT_EQ(findFaces(picture, one).faces.size(), 1u);

  FinderOptions tiny;
  tiny.minSize = 3;
  EXPECT_THROW(findFaces(picture, tiny), UserError);
  FinderOptions upsideDown;
  upsideDown.minSize = 40;
  upsideDown.maxSize = 20;
  EXPECT_THROW(findFaces(picture, upsideDown), UserError);
  // A picture smaller than the smallest face: nothing to try, nothing found.
  EXPECT_TRUE(findFaces(Bitmap(20, 20, kSkin), FinderOptions{}).faces.empty());
  EXPECT_TRUE(findFaces(Bitmap(), FinderOptions{}).faces.empty());
}

TEST(Finder, HookSeesEveryLevelAndCanStop) {
  Bitmap picture = texture(200, 180, 7);
  drawFace(picture, 100, 95, 30, kSkin);
  int calls = 0, lastLevel = -1, levels = 0;
  const FinderResult all = findFaces(picture, FinderOptions{}, [&](const FinderProgress& p) {
    ++calls;
    lastLevel = p.level;
    levels = p.levels;
    return true;
  });
  EXPECT_FALSE(all.stopped);
  EXPECT_GT(calls, levels);
  EXPECT_EQ(lastLevel, levels - 1);
  const FinderResult stopped = findFaces(picture, FinderOptions{}, [](const FinderProgress&) { return false; });
  EXPECT_TRUE(stopped.stopped);
}

TEST(Finder, ScoreGridCoversThePictureAndPeaksWhereTheFaceIs) {
  Bitmap picture = texture(200, 180, 8);
  drawFace(picture, 100, 95, 30, kSkin);
  const FinderResult r = findFaces(picture, FinderOptions{}, {}, true);
  ASSERT_EQ(r.scores.width, 200);
  ASSERT_EQ(r.scores.height, 180);
  EXPECT_EQ(r.scores.at(0, 0), -1);  // no ellipse fits around a corner
  EXPECT_GE(r.scores.at(r.faces.at(0).x, r.faces.at(0).y), r.faces[0].score);
  const Bitmap shown = finderScorePicture(r);
  EXPECT_EQ(shown.pixel(0, 0), clBlack);
  EXPECT_EQ(shown.width(), 200);
}

// ---- overlap suppression ------------------------------------------------------

TEST(SuppressOverlaps, KeepsTheBetterOfOverlappingFacesBestFirst) {
  struct Case {
    const char* what;
    std::vector<FoundFace> in;
    int maxFaces;
    std::vector<int> keptScores;
  };
  const std::vector<Case> cases = {
      {"separate faces are all kept, best first",
       {{10, 10, 5, 6, 400, 0}, {50, 50, 5, 6, 900, 0}, {90, 10, 5, 6, 600, 0}}, 0, {900, 600, 400}},
      {"a face whose centre lies in a better one goes",
       {{50, 50, 20, 24, 800, 0}, {60, 55, 20, 24, 700, 0}}, 0, {800}},
      {"a small better face inside a big one removes the big one",
       {{50, 50, 40, 48, 500, 0}, {50, 40, 8, 10, 700, 0}}, 0, {700}},
      {"touching but centres outside each other: both stay",
       {{50, 50, 10, 12, 500, 0}, {71, 50, 10, 12, 600, 0}}, 0, {600, 500}},
      {"equal scores keep the given order", {{10, 10, 5, 6, 500, 1}, {12, 10, 5, 6, 500, 2}}, 0, {500}},
      {"at most maxFaces", {{10, 10, 5, 6, 400, 0}, {50, 50, 5, 6, 900, 0}, {90, 10, 5, 6, 600, 0}}, 2, {900, 600}},
  };
  for (const Case& c : cases) {
    const std::vector<FoundFace> kept = suppressOverlaps(c.in, c.maxFaces);
    std::vector<int> scores;
    for (const FoundFace& f : kept) scores.push_back(f.score);
    EXPECT_EQ(scores, c.keptScores) << c.what;
  }
  EXPECT_EQ(suppressOverlaps({{10, 10, 5, 6, 500, 1}, {12, 10, 5, 6, 500, 2}}, 0).at(0).skin, 1);
}

// ---- score pictures ---------------------------------------------------------

TEST(ScoreMap, ExactScoresAreThePerCentreBestOfTheReferenceWalk) {
  Bitmap src = texture(90, 80, 9);
  const Bitmap map = smoothImage(src);
  std::vector<TOutline> table(3);
  for (int i = 0; i < 3; ++i) makeEllipticalOutline(table[std::size_t(i)], 16 + i, verticalSemiAxis(16 + i));
  const ScoreGrid grid = exactSearchScores(map, table);
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) {
      int best = -1;
      for (const TOutline& e : table)
        if (x >= e.a && x < map.width() - e.a && y >= e.b && y < map.height() - e.b)
          best = std::max(best, perimGrad(map, e, x, y) * 1000 / e.count);
      ASSERT_EQ(grid.at(x, y), best) << x << "," << y;
    }
}

TEST(ScoreMap, ColoursRunFromDarkBlueToYellowAndNoFitIsBlack) {
  EXPECT_EQ(scoreColour(0.0), rgb(68, 1, 84));
  EXPECT_EQ(scoreColour(1.0), rgb(253, 231, 37));
  EXPECT_EQ(scoreColour(-3.0), scoreColour(0.0));
  ScoreGrid grid{3, 1, {-1, 0, 500}};
  const Bitmap shown = scorePicture(grid);
  EXPECT_EQ(shown.pixel(0, 0), clBlack);
  EXPECT_EQ(shown.pixel(1, 0), scoreColour(0.0));
  EXPECT_EQ(shown.pixel(2, 0), scoreColour(1.0));
}

TEST(ScoreMap, ExactPictureShowsTheWinnerAsTheSearchDrawsIt) {
  Bitmap src = texture(90, 80, 10);
  Bitmap drawn = src, map;
  DetectionRun run(16, 18);
  const DetectionResult r = run.run(drawn, map);
  ASSERT_TRUE(r.search.found);
  const Bitmap shown = exactScorePicture(src, run.outlines(), r.search.head, true);
  // The winner's outline is red on the score picture exactly where the search drew it on the map.
  for (int y = 0; y < map.height(); ++y)
    for (int x = 0; x < map.width(); ++x) ASSERT_EQ(shown.pixel(x, y) == clRed, map.pixel(x, y) == clRed);
}

}  // namespace
