// Everything the face searches draw: the found faces' ellipses, and the score
// pictures with their colour map.
#include <algorithm>
#include <array>
#include <cmath>

#include "face/finder.h"
#include "face/geometry.h"
#include "face/score_map.h"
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

Bitmap exactScorePicture(const Bitmap& src, std::span<const TOutline> table, const THead& head, bool found) {
  const Bitmap map = smoothImage(src);
  Bitmap picture = scorePicture(exactSearchScores(map, table));
  if (found) displayEllipse(picture, table, head);
  return picture;
}

Bitmap finderScorePicture(const FinderResult& result) {
  Bitmap picture = scorePicture(result.scores);
  drawFaces(picture, result.faces, clRed);
  return picture;
}

void drawFaces(Bitmap& picture, const std::vector<FoundFace>& faces, TColor colour) {
  for (const FoundFace& f : faces) {
    for (int grow = 0; grow <= 1; ++grow) {
      TOutline e;
      // FoundFace::height is the half-height.
      makeEllipticalOutline(e, std::clamp(f.radius + grow, 1, kLargestRadius),
                            std::clamp(f.height + grow, 1, kLargestHalfHeight));
      std::int64_t u = f.x, v = f.y;
      for (std::int32_t k = 0; k < e.count; ++k) {
        u += e.steps[k].dx;
        v += e.steps[k].dy;
        if (u >= 0 && v >= 0 && u < picture.width() && v < picture.height())
          picture.setPixel(int(u), int(v), colour);
      }
    }
  }
}
