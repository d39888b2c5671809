/*
 * Gathers what the scan reports for each pyramid level and turns it into windows and a score map.
 * The two collectors match the scan job's emit and window callbacks and append to the LevelHits
 * given as context. hogMergedWindows then ranks the hits of all levels and hogSuppressOverlaps
 * thins that list, while hogScoreGrid works separately from the recorded windows. A level's index
 * in the vector is its pyramid depth, so the order of levels matters.
 */
#include "face/hog/hog_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include <dlib/image_processing/object_detector.h>
#include <dlib/image_transforms/interpolation.h>

#include "face/face_filter.h"

void hogCollectHit(void* context, int filter, const HogHit& hit) {
  // perFilter must already have an entry for each filter. There is no lock, so two threads must
  // not fill the same LevelHits at once.
  static_cast<LevelHits*>(context)->perFilter[std::size_t(filter)].push_back(hit);
}

void hogCollectWindow(void* context, int filter, const HogHit& hit) {
  auto* h = static_cast<LevelHits*>(context);
  h->windows.emplace_back(float(hit.response - (*h->filters)[std::size_t(filter)].bias), hit);
}

// Boxes come back in level 0's pixels; unlike hogScoreGrid, nothing here divides by the doublings.
std::vector<HogWindow> hogMergedWindows(const std::vector<LevelHits>& levels, const HogModel& model) {
  const dlib::pyramid_down<6> pyr;
  std::vector<dlib::rect_detection> accumulated;
  for (std::size_t i = 0; i < model.filters.size(); ++i) {
    std::vector<std::pair<double, dlib::rectangle>> dets;
    for (unsigned long l = 0; l < levels.size(); ++l) {
      if (levels[l].perFilter.empty()) continue;  // not scanned: the run was stopped
      for (const HogHit& hit : levels[l].perFilter[i])
        dets.emplace_back(hit.response, pyr.rect_up(dlib::rectangle(hit.left, hit.top, hit.right, hit.bottom), l));
    }
    // Sorting backwards with an ascending comparison puts the strongest response first.
    std::sort(dets.rbegin(), dets.rend(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& d : dets) accumulated.push_back({d.first - model.filters[i].bias, i, d.second});
  }
  // One filter's list is already in order, as subtracting a constant bias keeps it; several lists
  // need ranking together by score.
  if (model.filters.size() > 1) std::sort(accumulated.rbegin(), accumulated.rend());
  std::vector<HogWindow> windows;
  windows.reserve(accumulated.size());
  for (const dlib::rect_detection& d : accumulated)
    windows.push_back({d.detection_confidence, d.rect.left(), d.rect.top(), d.rect.right(), d.rect.bottom()});
  return windows;
}

std::vector<HogWindow> hogSuppressOverlaps(const std::vector<HogWindow>& windows, const HogModel& model) {
  std::vector<InclusiveBox> boxes;
  boxes.reserve(windows.size());
  for (const HogWindow& w : windows) boxes.push_back({w.left, w.top, w.right, w.bottom});
  std::vector<HogWindow> kept;
  // The indexes returned refer to boxes, which matches windows entry for entry, so each kept box
  // regains its score.
  for (std::size_t i : suppressOverlaps(boxes, model.overlapIou, model.overlapCovered)) kept.push_back(windows[i]);
  return kept;
}

ScoreGrid hogScoreGrid(int width, int height, const std::vector<LevelHits>& levels, int cellSize, int doublings,
                       const std::function<bool(double painted)>& painted) {
  ScoreGrid grid;
  grid.width = width;
  grid.height = height;
  // -1 marks pixels that no window painted; painted values start at 0.
  grid.best.assign(std::size_t(width) * std::size_t(height), -1);
  dlib::pyramid_down<6> pyr;
  const auto halfCell = [&](std::size_t l) {
    const dlib::rectangle cell = pyr.rect_up(dlib::rectangle(0, 0, cellSize - 1, cellSize - 1), (unsigned)l);
    // In the undoubled picture's pixels: at level 0 an 8-pixel cell with one doubling is 4 wide,
    // so half is 2.
    return double(cell.width()) / double(1 << doublings) / 2;
  };
  // Estimates the pixels each level will paint, so that progress follows the work and not the
  // level count. The 2 added to the side allows for rounding outwards.
  std::vector<double> cost;
  for (std::size_t l = 0; l < levels.size(); ++l)
    cost.push_back(double(levels[l].windows.size()) * std::pow(2 * halfCell(l) + 2, 2));
  // At least 1, so that having no windows does not divide by zero.
  const double allCost = std::max(1.0, std::accumulate(cost.begin(), cost.end(), 0.0));
  double doneCost = 0;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const double half = halfCell(l);
    for (const auto& [confidence, hit] : levels[l].windows) {
      const dlib::rectangle r = pyr.rect_up(dlib::rectangle(hit.left, hit.top, hit.right, hit.bottom), (unsigned)l);
      const double cx = (r.left() + r.right()) / 2.0 / double(1 << doublings);
      const double cy = (r.top() + r.bottom()) / 2.0 / double(1 << doublings);
      // Scores are kept in thousandths: 0.75 becomes 750, negatives become 0, and anything above
      // 32.767 stays at the type's limit.
      const auto value = std::int16_t(std::clamp(std::lround(double(confidence) * 1000), 0L, 32767L));
      // Clipped to the grid; a square wholly outside it gets x0 above x1 and paints nothing.
      const int x0 = std::max(0, int(std::floor(cx - half))), x1 = std::min(width - 1, int(std::ceil(cx + half)));
      const int y0 = std::max(0, int(std::floor(cy - half))), y1 = std::min(height - 1, int(std::ceil(cy + half)));
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          std::int16_t& g = grid.best[std::size_t(y) * std::size_t(width) + std::size_t(x)];
          g = std::max(g, value);
        }
    }
    doneCost += cost[l];
    // A false answer ends the painting early, and the grid returned holds only the levels done so
    // far.
    if (painted && !painted(doneCost / allCost)) break;
  }
  return grid;
}
