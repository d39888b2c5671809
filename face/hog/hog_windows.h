#pragma once
// What the scan of the pyramid's levels gives, and how it becomes boxes: the
// windows each filter kept per level, merged as dlib's object_detector merges
// them, the overlaps suppressed, and the score picture.
#include <utility>
#include <functional>
#include <vector>

#include "face/detector.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_scan.h"

// One level's windows.
struct LevelHits {
  std::vector<std::vector<HogHit>> perFilter;  // empty: the level was not scanned (a stopped run)
  // With a score picture: every window's confidence (response minus its
  // filter's bias), each filter's in turn.
  std::vector<std::pair<float, HogHit>> windows;
  const std::vector<HogFilter>* filters = nullptr;
};

// HogScanJob's emit and window callbacks, a LevelHits as their context.
void hogCollectHit(void* context, int filter, const HogHit& hit);
void hogCollectWindow(void* context, int filter, const HogHit& hit);

// A window in the doubled picture's pixels.
struct HogWindow {
  double confidence;  // response minus the filter's bias
  long left, top, right, bottom;  // inclusive
};

// Every filter's windows of every level, as dlib's object_detector lists
// them: per filter in level and scan order, sorted by response, then all
// filters' windows by confidence.
std::vector<HogWindow> hogMergedWindows(const std::vector<LevelHits>& levels, const HogModel& model);

// The windows that overlap none before them (face/face_filter.h's
// suppression, dlib's test_box_overlap, with the model's rule), in their order.
std::vector<HogWindow> hogSuppressOverlaps(const std::vector<HogWindow>& windows, const HogModel& model);

// The best confidence over sizes and filters at each position of a picture
// of width x height (doubled `doublings` times for the scan), per thousand
// (negative confidences as 0): each window paints the square of one feature
// cell around its centre, in picture pixels. `painted`, when given, is
// called after each level with the share of the painting done (each level
// costs its windows times their square); false stops the painting there.
ScoreGrid hogScoreGrid(int width, int height, const std::vector<LevelHits>& levels, int cellSize, int doublings,
                       const std::function<bool(double painted)>& painted = {});
