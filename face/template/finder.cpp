// The finder's run: the picture pyramid (picture_pyramid.h), one outline
// half-width searched per level with the face template's score
// (finder_scoring.h), the peaks of each level (finder_peaks.h) and the
// overlap suppression across levels.
#include "face/template/finder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "face/template/face_template.h"
#include "face/template/finder_peaks.h"
#include "face/template/finder_scoring.h"
#include "face/exact/geometry.h"
#include "face/exact/hit_count.h"
#include "face/exact/outline.h"
#include "face/template/picture_pyramid.h"
#include "image/user_error.h"
#include "maps/edge_map.h"

namespace finder {
namespace {

// Every level searches this half-width; the next level is kLevelStep times
// smaller, so the levels cover every size between them within rounding.
constexpr int kLevelRadius = 12;
// With the default minimum of 12 the levels stand for picture half-widths 12, 13.8, 15.87 and so
// on. A smaller step gives more levels and a longer run.
constexpr double kLevelStep = 1.15;

// Searches one level; returns false when the hook asked to stop.
using TermsSink = std::function<void(const MeasuredCandidate&)>;

// Slides one ellipse over the level a row at a time: the counter gives the edge hits for a whole
// row of centres, then the scorer rates each centre. `out` is reused between levels, so it is
// reset before the first return; the caller smooths and folds it even when nothing was searched.
bool searchLevel(const Level& level, const LevelGeometry& g, const FinderOptions& options,
                 bool useSkin, LevelScores& out, FinderProgress& progress, const FinderHook& hook,
                 const TermsSink& sink) {
  const int w = g.width, h = g.height;
  out.best.assign(w, h, -1);
  out.skin.assign(w, h, 0);
  const int a = kLevelRadius;
  const double pictureRadius = a / g.scale;
  if (pictureRadius < options.minSize - 0.5 || pictureRadius > options.maxSize + 0.5) return true;
  const int halfHeight = verticalSemiAxis(a);
  TOutline outline;
  makeEllipticalOutline(outline, a, halfHeight);
  BlackMask mask(level.map);
  HitCounter counter(mask, std::max(1, w));
  counter.setOutline(outline);
  const Scorer scorer{level, useSkin, options.weights, w, h};
  const FaceTemplate face(a, halfHeight);
  // Centres (on the edge map) whose ellipse fits both the map and the level:
  // the map's part that lies on the level is `shift` pixels narrower and lower.
  const CandidateBox box = candidatesOf(w - EdgeMapOffset::shift, h - EdgeMapOffset::shift, outline);
  if (box.empty()) return true;
  // The box is in edge map coordinates and x1 is inclusive, hence the + 1. Scores are stored under
  // level coordinates, so each centre goes through EdgeMapOffset::toPicture first.
  const int n = int(box.x1 - box.x0 + 1);
  for (std::int64_t my = box.y0; my <= box.y1; ++my) {
    const std::uint8_t* hits = counter.countBytes(box.x0, my, n);
    const int cy = EdgeMapOffset::toPicture(int(my));
    for (int j = 0; j < n; ++j) {
      const int cx = EdgeMapOffset::toPicture(int(box.x0) + j);
      CandidateTerms t;
      const bool passed = scorer.terms(face, cx, cy, hits[j], outline.count, t);
      // A refused candidate scores 0, not -1. As 0 still beats the initial -1, the centre is
      // marked as one where the ellipse fits, which smoothScores relies on.
      const std::int16_t s = passed ? std::int16_t(combinedScore(t, options.weights, useSkin)) : 0;
      if (passed && sink)
        sink({{toPicture(cx, g.scale), toPicture(cy, g.scale), int(std::lround(a / g.scale)),
               int(std::lround(halfHeight / g.scale)), s, t.skin},
              t});
      std::int16_t& best = out.best.at(cx, cy);
      if (s > best) {
        best = s;
        out.skin.at(cx, cy) = t.skin;
      }
    }
    // Asked after each row. On a stop the rows not reached keep -1, and runFinder still collects
    // the peaks of the rows already scored.
    if (hook && !hook(progress)) return false;
  }
  return true;
}

// A largest size of 0 passes because runFinder replaces it later. The lower limit of 4 also keeps
// the pyramid's starting scale, kLevelRadius / minSize, finite and at most 3.
void checkSizes(const FinderOptions& o) {
  if (o.minSize < 4)
    throw UserError("The smallest face size must be at least 4 pixels, not " + std::to_string(o.minSize));
  if (o.maxSize != 0 && o.maxSize < o.minSize)
    throw UserError("The largest face size (" + std::to_string(o.maxSize) +
                    ") is below the smallest (" + std::to_string(o.minSize) + ")");
}

// Runs the levels from the smallest face size to the largest, gathers the peaks of all of them in
// one list and prunes that list once at the end, so finds of different sizes compete on score.
FinderResult runFinder(const Bitmap& src, const FinderOptions& given, const FinderHook& hook,
                       bool wantScores, const TermsSink& sink) {
  checkSizes(given);
  FinderOptions options = given;
  FinderResult result;
  result.grey = isGreyPicture(src);
  const bool useSkin = options.skin != SkinModel::none && !result.grey;
  const int shorter = std::min(src.width(), src.height());
  // Half the shorter side, but never below minSize: a 640 x 480 picture gives 240, while a 20 x 20
  // one with minSize 12 gives 12 instead of 10.
  if (options.maxSize == 0) options.maxSize = std::max(options.minSize, shorter / 2);
  if (wantScores) {
    result.scores.width = src.width();
    result.scores.height = src.height();
    // Filled before the return for an empty picture and before any level runs, so a requested grid
    // has the picture's size even if no level fits.
    result.scores.best.assign(std::size_t(src.width()) * std::size_t(src.height()), -1);
  }
  if (src.empty()) return result;

  const std::vector<LevelGeometry> levels =
      pyramidLevels(src.width(), src.height(), options.minSize, options.maxSize, kLevelRadius,
                    verticalSemiAxis(kLevelRadius), kLevelStep);
  std::vector<FoundFace> peaks;
  FinderProgress progress;
  progress.levels = int(levels.size());
  Bitmap previous = src;
  Level level;
  LevelScores scores;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const LevelGeometry& g = levels[k];
    // Each level is made from the one before it, which costs less than going back to the full
    // picture. The sizes still come from the original dimensions, so truncation does not build up:
    // width 640 at scale 1 leads to 556 and then 483.
    previous = resampleArea(previous, g.width, g.height);
    level.prepare(previous, options.skin, useSkin);
    progress.level = int(k);
    progress.radius = int(std::lround(kLevelRadius / g.scale));
    const bool finished = searchLevel(level, g, options, useSkin, scores, progress, hook, sink);
    // Smoothing has to come first: the floor, the peak test and the score grid then all work on
    // the same smoothed values.
    smoothScores(scores, options.weights.smoothing);
    collectPeaks(scores, g, kLevelRadius, verticalSemiAxis(kLevelRadius), options.weights.floor, peaks);
    // Counts peaks before overlap suppression, so the hook may report more faces than the result
    // holds.
    progress.faces = int(peaks.size());
    if (wantScores) foldScores(scores, g, result.scores);
    if (!finished) {
      result.stopped = true;
      break;
    }
  }
  result.faces = suppressOverlaps(std::move(peaks), options.maxFaces);
  return result;
}

}  // namespace
}  // namespace finder

// One pixel with unequal channels makes the picture a coloured one and ends the scan. A picture
// without pixels counts as grey.
bool isGreyPicture(const Bitmap& src) {
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* p = src.row(y);
    for (int x = 0; x < src.width(); ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

FinderResult findFaces(const Bitmap& src, const FinderOptions& options, const FinderHook& hook,
                       bool wantScores) {
  return finder::runFinder(src, options, hook, wantScores, {});
}

// Collects through the sink, so the list holds candidates before smoothing, the floor, the peak
// test and suppression; maxFaces has no effect on it.
std::vector<MeasuredCandidate> measureCandidates(const Bitmap& src, const FinderOptions& options, bool& grey) {
  std::vector<MeasuredCandidate> all;
  grey = finder::runFinder(src, options, {}, false, [&](const MeasuredCandidate& c) { all.push_back(c); }).grey;
  return all;
}
