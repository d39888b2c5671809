/*
 * Plans the level sizes, shrinks the picture to them and maps level coordinates back to the
 * picture. Resampling works on one axis at a time with weights computed beforehand per output
 * column and row. The plan and the mapping share the same scale, level pixels per picture pixel,
 * so a find on any level can be placed in the original picture.
 */
#include "face/template/picture_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/plane.h"
#include "maps/edge_map.h"

namespace finder {

namespace {

// Source pixels and weights that one output pixel averages along one axis:
// output i covers [i * f, (i + 1) * f) of the source.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

// From 5 pixels to 2, f is 2.5: output 0 takes pixels 0 to 2 with weights 0.4, 0.4 and 0.2, output
// 1 takes pixels 2 to 4 with 0.2, 0.4 and 0.4. Dividing by hi - lo makes the weights sum to 1,
// which preserves brightness.
std::vector<Tap> areaTaps(int from, int to) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  const double f = double(from) / to;
  for (int i = 0; i < to; ++i) {
    const double lo = i * f;
    const double hi = std::min<double>(from, (i + 1) * f);
    Tap& t = taps[std::size_t(i)];
    t.first = std::min(from - 1, int(lo));
    for (int s = t.first; s < from && s < hi; ++s) {
      const double w = std::min<double>(s + 1, hi) - std::max<double>(s, lo);
      t.weights.push_back(float(w / (hi - lo)));
    }
  }
  return taps;
}

}  // namespace

Bitmap resampleArea(const Bitmap& src, int width, int height) {
  if (width == src.width() && height == src.height()) return src;
  const std::vector<Tap> xs = areaTaps(src.width(), width);
  const std::vector<Tap> ys = areaTaps(src.height(), height);
  // Each source row resampled across, three floats per output pixel.
  Plane<float> rows;
  // The intermediate rows keep the source height and stay in float, so values are rounded once,
  // when the output bytes are written.
  rows.resize(3 * width, src.height());
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    float* out = rows.row(y);
    for (int x = 0; x < width; ++x) {
      const Tap& t = xs[std::size_t(x)];
      float acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k)
        for (int c = 0; c < 3; ++c) acc[c] += t.weights[k] * in[3 * (t.first + int(k)) + c];
      for (int c = 0; c < 3; ++c) out[3 * x + c] = acc[c];
    }
  }
  Bitmap result(width, height);
  std::vector<float> acc(std::size_t(3) * std::size_t(width));
  for (int y = 0; y < height; ++y) {
    const Tap& t = ys[std::size_t(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* in = rows.row(t.first + int(k));
      for (std::size_t j = 0; j < acc.size(); ++j) acc[j] += t.weights[k] * in[j];
    }
    std::uint8_t* out = result.row(y);
    for (std::size_t j = 0; j < acc.size(); ++j)
      out[j] = std::uint8_t(std::clamp(int(acc[j] + 0.5f), 0, 255));
  }
  return result;
}

// Works on pixel centres: at scale 0.5, level pixel 3 covers picture pixels 6 and 7, its centre is
// 6.5, and rounding gives 7.
int toPicture(int levelCoordinate, double scale) {
  return int(std::lround((levelCoordinate + 0.5) / scale - 0.5));
}

std::vector<LevelGeometry> pyramidLevels(int pictureWidth, int pictureHeight, int minSize, int maxSize,
                                         int radius, int halfHeight, double step) {
  std::vector<LevelGeometry> levels;
  // Needs minSize above 0 and step above 1, or the loop has no sound start or end. For radius 12,
  // sizes 12 to 16 and step 1.15 it yields half-widths 12, 13.8 and 15.87; the next, 18.25,
  // exceeds 16.5 and ends it. A minSize below the radius starts with an enlarged picture.
  for (double scale = double(radius) / minSize;; scale /= step) {
    const int w = int(pictureWidth * scale), h = int(pictureHeight * scale);
    if (radius / scale > maxSize + 0.5 || w < 2 * radius + 1 + EdgeMapOffset::shift ||
        h < 2 * halfHeight + 1 + EdgeMapOffset::shift)
      break;
    levels.push_back({w, h, scale});
  }
  return levels;
}

}  // namespace finder
