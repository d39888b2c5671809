#include "face/score_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "face/hit_count.h"
#include "maps/edge_map.h"

namespace {

// viridis at t = 0, 1/8, ..., 1.
constexpr std::array<std::array<int, 3>, 9> kViridis{{{68, 1, 84},
                                                      {71, 44, 122},
                                                      {59, 81, 139},
                                                      {44, 113, 142},
                                                      {33, 144, 141},
                                                      {39, 173, 129},
                                                      {92, 200, 99},
                                                      {170, 220, 50},
                                                      {253, 231, 37}}};

}  // namespace

TColor scoreColour(double t) {
  t = std::clamp(t, 0.0, 1.0) * (kViridis.size() - 1);
  const std::size_t i = std::min<std::size_t>(std::size_t(t), kViridis.size() - 2);
  const double f = t - double(i);
  std::uint8_t c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = std::uint8_t(std::lround(kViridis[i][k] + f * (kViridis[i + 1][k] - kViridis[i][k])));
  return rgb(c[0], c[1], c[2]);
}

Bitmap scorePicture(const ScoreGrid& grid) {
  Bitmap picture(grid.width, grid.height, clBlack);
  const std::int16_t top = grid.best.empty() ? 0 : *std::max_element(grid.best.begin(), grid.best.end());
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x) {
      const std::int16_t v = grid.at(x, y);
      if (v >= 0) picture.setPixel(x, y, scoreColour(top > 0 ? double(v) / top : 0.0));
    }
  return picture;
}

ScoreGrid exactSearchScores(const Bitmap& map, std::span<const TOutline> table) {
  ScoreGrid grid{map.width(), map.height(), std::vector<std::int16_t>(std::size_t(map.width()) * std::size_t(map.height()), -1)};
  if (map.empty()) return grid;
  BlackMask mask(map);
  HitCounter counter(mask, map.width());
  for (const TOutline& e : table) {
    if (e.count <= 0 || e.a < 0 || e.b < 0) continue;
    const std::int64_t x0 = e.a, x1 = std::int64_t(map.width()) - e.a - 1;
    const std::int64_t y0 = e.b, y1 = std::int64_t(map.height()) - e.b - 1;
    if (x1 < x0 || y1 < y0) continue;
    counter.setOutline(e);
    const int n = int(x1 - x0 + 1);
    for (std::int64_t y = y0; y <= y1; ++y) {
      const std::uint32_t* hits = counter.countWide(x0, y, n);
      std::int16_t* row = &grid.best[std::size_t(y) * std::size_t(map.width())];
      for (int j = 0; j < n; ++j) {
        const auto score = std::int16_t(std::int64_t(hits[j]) * 1000 / e.count);
        row[x0 + j] = std::max(row[x0 + j], score);
      }
    }
  }
  return grid;
}

Bitmap exactScorePicture(const Bitmap& src, std::span<const TOutline> table, const THead& head, bool found) {
  const Bitmap map = smoothImage(src);
  Bitmap picture = scorePicture(exactSearchScores(map, table));
  if (found) {
    Bitmap unused;  // displayEllipse also draws on the source; not wanted here
    displayEllipse(unused, picture, table, head);
  }
  return picture;
}

Bitmap finderScorePicture(const FinderResult& result) {
  Bitmap picture = scorePicture(result.scores);
  drawFaces(picture, result.faces, clRed);
  return picture;
}
