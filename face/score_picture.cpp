#include "face/score_picture.h"

#include <algorithm>
#include <array>
#include <cmath>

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
