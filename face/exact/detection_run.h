#pragma once
// One detection run, the same for the window and the command line: it checks
// the radius range and builds its outline table when it is made, then builds
// the edge map, runs the exact search on it and draws the winner. The front ends only
// read their inputs, pass hooks and show the result.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "face/exact/geometry.h"  // verticalSemiAxis
#include "face/exact/exact_search.h"
#include "face/exact/outline.h"
#include "image/bitmap.h"

// Throws UserError with a clear message when a run cannot use this range:
// a radius below 1, max < min, more than OUTLINE_CAPACITY outlines, or a
// vertical semi-axis beyond a 16-bit step. No overflow for any 32-bit input.
void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius);

// What a front end hears from a run; every hook is optional.
struct DetectionHooks {
  // The edge map is built and the search is about to start.
  std::function<void(const Bitmap& map)> edgeMapReady;
  // The candidate being scanned, at every report of the search (see SearchHook).
  std::function<void(const SearchProgress&)> progress;
  // Asked before the edge map, after it and after every progress report;
  // true ends the run at once, with nothing drawn.
  std::function<bool()> stopRequested;
};

struct DetectionResult {
  SearchResult search;  // winner with its semi-axes, score, candidates
  bool stopped = false; // ended by stopRequested; search holds the best so far
  bool drawn() const { return search.found && !stopped; }
};

class DetectionRun {
 public:
  // Checks the range (UserError when refused) and builds outlines for
  // minRadius .. maxRadius; a failed build frees what it built.
  DetectionRun(std::int32_t minRadius, std::int32_t maxRadius);
  DetectionRun(const DetectionRun&) = delete;
  DetectionRun& operator=(const DetectionRun&) = delete;

  std::span<const TOutline> outlines() const { return outlines_; }
  // The best candidate of the last run; (8, 8, 0) until one scores above 0.
  const THead& bestHead() const { return bestHead_; }

  // map = smoothImage(src), then the search; when a candidate scored above 0
  // and the run was not stopped, the winner is drawn into map and, at the
  // picture points the map's stand for (EdgeMapOffset), into src. Nothing is drawn when nothing scored above 0. The edge map and
  // the search use `threads` threads (0: every core); the hooks are called on
  // the calling thread, and the result is the same for any count.
  DetectionResult run(Bitmap& src, Bitmap& map, const DetectionHooks& hooks = {},
                      int threads = 0);

 private:
  std::vector<TOutline> outlines_;
  THead bestHead_;
};
