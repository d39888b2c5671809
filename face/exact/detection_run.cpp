/*
 * Refuses unusable radius ranges, then carries one picture from smoothing through the search to
 * the drawn winner. The constructor builds one outline per radius, and run() reads that table
 * without changing it, so one object can serve several runs. A run overwrites map with the edge
 * map, searches it, and draws into src and map only at the end. Stop requests are polled between
 * these stages and after progress reports.
 */
#include "face/exact/detection_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "image/user_error.h"
#include "maps/edge_map.h"

void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius) {
  // Throws, so each check can rely on the ones before it: radii is at least 1 once it is computed.
  const auto say = [](const std::string& message) { throw UserError(message); };
  if (minRadius < 1)
    say("Radius " + std::to_string(minRadius) + " is too small: the smallest radius is 1");
  if (maxRadius < minRadius)
    say("The largest radius " + std::to_string(maxRadius) +
        " is below the smallest radius " + std::to_string(minRadius));
  const std::int64_t radii = std::int64_t(maxRadius) - minRadius + 1;
  if (radii > OUTLINE_CAPACITY)
    say("Radii " + std::to_string(minRadius) + " to " + std::to_string(maxRadius) + " are " +
        std::to_string(radii) + " radii; at most " + std::to_string(OUTLINE_CAPACITY) +
        " radii can be searched in one run");
  if (maxRadius > kLargestRadius)
    say("Radius " + std::to_string(maxRadius) + " is too large: the largest radius is " +
        std::to_string(kLargestRadius));
}

DetectionRun::DetectionRun(std::int32_t minRadius, std::int32_t maxRadius) {
  checkRadiusRange(minRadius, maxRadius);
  // Entry i holds radius minRadius + i; a head's index is a position in this table, not a radius.
  outlines_.resize(std::size_t(maxRadius - minRadius + 1));
  // makeEllipticalOutline throws when a chain cannot be allocated; the vector
  // then frees the chains already built.
  for (std::int32_t a = minRadius; a <= maxRadius; ++a)
    makeEllipticalOutline(outlines_[std::size_t(a - minRadius)], a, verticalSemiAxis(a));
}

DetectionResult DetectionRun::run(Bitmap& src, Bitmap& map, const DetectionHooks& hooks,
                                  int threads) {
  // Calling an empty std::function would throw, so an unset hook counts as no request.
  const auto stopRequested = [&hooks] { return hooks.stopRequested && hooks.stopRequested(); };
  DetectionResult result;
  if (stopRequested()) {
    result.stopped = true;
    return result;
  }
  // Keeps an earlier run's winner from showing when nothing scores in this one.
  bestHead_ = THead{};
  map = smoothImage(src, threads);
  if (hooks.edgeMapReady) hooks.edgeMapReady(map);
  if (stopRequested()) {
    result.stopped = true;
    return result;
  }
  result.search = searchForHead(map, outlines_, [&](const SearchProgress& progress) {
    if (hooks.progress) hooks.progress(progress);
    return !stopRequested();
  }, threads);
  result.stopped = result.search.stopped;
  // A stopped search may still have a best candidate; it is kept here, though drawn() then
  // prevents the drawing.
  if (result.search.found) bestHead_ = result.search.head;
  if (result.drawn()) displayEllipse(src, map, outlines_, bestHead_);
  return result;
}
