/*
 * Turns the score planes of the levels into a short list of faces. For each level the scores are
 * smoothed in place, local maxima are appended to a list shared by all levels, and the scores can
 * be merged into a grid of the picture's size. A score of -1 marks a centre without a fitting
 * ellipse and survives smoothing. Overlap suppression runs last, on the combined list in picture
 * coordinates.
 */
#include "face/template/finder_peaks.h"

#include <algorithm>
#include <cmath>

namespace finder {

void smoothScores(LevelScores& s, int radius) {
  if (radius <= 0) return;
  IntegralImage sums;
  sums.build(s.width(), s.height(), [&](int x, int y) { return std::max<std::int16_t>(0, s.best.at(x, y)); });
  // The divisor stays the full window size at the borders too, so missing neighbours pull a score
  // down. With radius 1, a lone 900 among zeros becomes 100.
  const int n = (2 * radius + 1) * (2 * radius + 1);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      std::int16_t& v = s.best.at(x, y);
      if (v < 0) continue;
      const int x0 = std::max(0, x - radius), x1 = std::min(s.width(), x + radius + 1);
      const int y0 = std::max(0, y - radius), y1 = std::min(s.height(), y + radius + 1);
      v = std::int16_t(sums.sum(x0, y0, x1, y1) / n);
    }
}

void collectPeaks(const LevelScores& s, const LevelGeometry& g, int a, int halfHeight, int floor,
                  std::vector<FoundFace>& faces) {
  const int w = s.width(), h = s.height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::int16_t v = s.best.at(x, y);
      if (v < floor) continue;
      bool peak = true;
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1 && peak; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const std::int16_t n = s.best.at(nx, ny);
          // Equal neighbours must not knock each other out: of two adjacent centres at 700, the
          // one earlier in scan order stays.
          const bool earlier = dy < 0 || (dy == 0 && dx < 0);
          if (n > v || (n == v && earlier)) peak = false;
        }
      if (!peak) continue;
      faces.push_back({toPicture(x, g.scale), toPicture(y, g.scale), int(std::lround(a / g.scale)),
                       int(std::lround(halfHeight / g.scale)), v, s.skin.at(x, y)});
    }
}

void foldScores(const LevelScores& s, const LevelGeometry& g, ScoreGrid& grid) {
  for (int y = 0; y < grid.height; ++y) {
    // Takes the level pixel under the picture pixel's centre. Level sizes are truncated, so the
    // index needs the clamp: a height of 101 at scale 0.5 gives 50 rows, and row 100 maps to 50,
    // one past the last.
    const int ly = std::min(s.height() - 1, int((y + 0.5) * g.scale));
    std::int16_t* row = &grid.best[std::size_t(y) * std::size_t(grid.width)];
    for (int x = 0; x < grid.width; ++x) {
      const int lx = std::min(s.width() - 1, int((x + 0.5) * g.scale));
      row[x] = std::max(row[x], s.best.at(lx, ly));
    }
  }
}

}  // namespace finder

namespace {
bool centreInside(const FoundFace& centre, const FoundFace& e) {
  const double u = double(centre.x - e.x) / std::max(1, e.radius);
  const double v = double(centre.y - e.y) / std::max(1, e.height);  // height: the half-height
  return u * u + v * v <= 1.0;
}
}  // namespace

// The stable sort keeps equal scores in the order they were collected. Each face is compared with
// kept faces alone, so a dropped face suppresses nothing. Both directions are tested because a
// small ellipse can lie inside a large one without containing the large one's centre.
std::vector<FoundFace> suppressOverlaps(std::vector<FoundFace> faces, int maxFaces) {
  std::stable_sort(faces.begin(), faces.end(),
                   [](const FoundFace& p, const FoundFace& q) { return p.score > q.score; });
  std::vector<FoundFace> kept;
  for (const FoundFace& f : faces) {
    if (maxFaces > 0 && int(kept.size()) >= maxFaces) break;
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const FoundFace& k) {
      return centreInside(f, k) || centreInside(k, f);
    });
    if (!overlaps) kept.push_back(f);
  }
  return kept;
}
