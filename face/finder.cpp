#include "face/finder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "face/hit_count.h"
#include "face/outline.h"
#include "image/user_error.h"
#include "maps/edge_map.h"
#include "skin/fast_rules.h"

namespace {

// Every level searches half-widths kBandFirst .. kBandFirst + kBandSize - 1;
// the next level is kLevelStep times smaller, so the bands join up.
constexpr int kBandFirst = 12;
constexpr int kBandSize = 1;
constexpr double kLevelStep = 1.15;
// The edge map of a level is shifted this far up-left against the level.
constexpr int kMapShift = 3;

// ---- resampling -----------------------------------------------------------

// Source pixels and weights that one output pixel averages along one axis:
// output i covers [i * f, (i + 1) * f) of the source.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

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

// Area average of `src` to w x h (a separable box filter; enlarges by copying).
Bitmap resampleArea(const Bitmap& src, int w, int h) {
  if (w == src.width() && h == src.height()) return src;
  const std::vector<Tap> xs = areaTaps(src.width(), w);
  const std::vector<Tap> ys = areaTaps(src.height(), h);
  std::vector<float> rows(std::size_t(w) * 3 * std::size_t(src.height()));
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    float* out = &rows[std::size_t(y) * std::size_t(w) * 3];
    for (int x = 0; x < w; ++x) {
      const Tap& t = xs[std::size_t(x)];
      float acc[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k)
        for (int c = 0; c < 3; ++c) acc[c] += t.weights[k] * in[3 * (t.first + int(k)) + c];
      for (int c = 0; c < 3; ++c) out[3 * x + c] = acc[c];
    }
  }
  Bitmap result(w, h);
  std::vector<float> acc(std::size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    const Tap& t = ys[std::size_t(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* in = &rows[std::size_t(t.first + int(k)) * std::size_t(w) * 3];
      for (std::size_t j = 0; j < acc.size(); ++j) acc[j] += t.weights[k] * in[j];
    }
    std::uint8_t* out = result.row(y);
    for (std::size_t j = 0; j < acc.size(); ++j)
      out[j] = std::uint8_t(std::clamp(int(acc[j] + 0.5f), 0, 255));
  }
  return result;
}

// ---- one level --------------------------------------------------------------

// Summed-area table: sum over [x0, x1) x [y0, y1) in four reads. Sums wrap
// modulo 2^32, which leaves every box sum below 2^32 exact. The storage is
// kept from level to level (levels only shrink): fresh memory costs page faults.
class Integral {
 public:
  template <typename ValueAt>
  void build(int w, int h, ValueAt value) {
    w_ = w + 1;
    sums_.resize(std::size_t(w + 1) * std::size_t(h + 1));
    std::fill_n(sums_.begin(), w + 1, 0u);
    for (int y = 0; y < h; ++y) {
      at(0, y + 1) = 0;
      std::uint32_t line = 0;
      for (int x = 0; x < w; ++x) {
        line += std::uint32_t(value(x, y));
        at(x + 1, y + 1) = at(x + 1, y) + line;
      }
    }
  }
  std::int64_t sum(int x0, int y0, int x1, int y1) const {
    return std::uint32_t(at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0));
  }

 private:
  std::uint32_t& at(int x, int y) { return sums_[std::size_t(y) * std::size_t(w_) + std::size_t(x)]; }
  std::uint32_t at(int x, int y) const { return sums_[std::size_t(y) * std::size_t(w_) + std::size_t(x)]; }
  int w_ = 0;
  std::vector<std::uint32_t> sums_;
};

bool acceptsSkin(SkinModel model, const std::uint8_t* bgr) {
  const std::uint8_t b = bgr[0], g = bgr[1], r = bgr[2];
  switch (model) {
    case SkinModel::crcb: return crcbAccepts(r, g, b);
    case SkinModel::hsv: return hsvAccepts(hsvTables(), r, g, b);
    case SkinModel::none: return false;
  }
  return false;
}

// What the scoring reads at one level: luminance, skin and edge pixels as
// summed-area tables, and the edge map's black mask for the outline counts.
struct Level {
  Bitmap picture;
  Bitmap map;  // smoothImage(picture): shifted kMapShift up-left
  Integral luminance, skin, edges;
  std::vector<std::uint8_t> grey;  // luminance per pixel, row by row

  // Makes this the level of picture `p`, reusing the storage of the last one.
  void prepare(const Bitmap& p, SkinModel model, bool useSkin) {
    picture = p;
    map = smoothImage(picture);
    const int w = picture.width(), h = picture.height();
    grey.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = picture.row(y);
      for (int x = 0; x < w; ++x, p += 3)
        grey[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    }
    luminance.build(w, h, [&](int x, int y) { return grey[std::size_t(y) * std::size_t(w) + std::size_t(x)]; });
    skin.build(w, h, [&](int x, int y) {
      return useSkin && acceptsSkin(model, picture.row(y) + 3 * x) ? 1 : 0;
    });
    // Edge pixels in the level's own coordinates: map (x - 3, y - 3).
    edges.build(w, h, [&](int x, int y) {
      const int mx = x - kMapShift, my = y - kMapShift;
      if (mx < 0 || my < 0) return 0;
      const std::uint8_t* p = map.row(my) + 3 * mx;
      return (p[0] | p[1] | p[2]) == 0 ? 1 : 0;
    });
  }
};

// A box relative to the centre, as fractions of a and b, rounded once per radius.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box boxOf(int a, int b, double fx0, double fy0, double fx1, double fy1) {
  return {int(std::lround(fx0 * a)), int(std::lround(fy0 * b)), int(std::lround(fx1 * a)),
          int(std::lround(fy1 * b))};
}

// Sum and area of a box around (cx, cy), clipped to the level.
struct Share {
  std::int64_t sum = 0;
  std::int64_t area = 0;
};
Share shareIn(const Integral& t, const Box& box, int cx, int cy, int w, int h) {
  const int x0 = std::clamp(cx + box.x0, 0, w), x1 = std::clamp(cx + box.x1, 0, w);
  const int y0 = std::clamp(cy + box.y0, 0, h), y1 = std::clamp(cy + box.y1, 0, h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {t.sum(x0, y0, x1, y1), std::int64_t(x1 - x0) * (y1 - y0)};
}
double ratio(const Share& s) { return s.area ? double(s.sum) / double(s.area) : 0.0; }

// The ratio template: the parts of a face as boxes (fractions of a and b, y
// down; the ellipse runs from hairline to chin), and pairs (darker, brighter)
// that hold on a face under most lighting. Each relation counts by its
// contrast, saturating at kLayoutContrast of the pair's mean brightness.
enum Part { forehead, leftEye, rightEye, bridge, nose, leftCheek, rightCheek, mouth, chin, kParts };
constexpr double kPartBoxes[kParts][4] = {
    {-0.5, -0.85, 0.5, -0.6},    // forehead
    {-0.6, -0.5, -0.2, -0.2},    // left eye
    {0.2, -0.5, 0.6, -0.2},      // right eye
    {-0.12, -0.5, 0.12, -0.2},   // bridge
    {-0.12, -0.1, 0.12, 0.25},   // nose
    {-0.65, 0.0, -0.25, 0.3},    // left cheek
    {0.25, 0.0, 0.65, 0.3},      // right cheek
    {-0.35, 0.4, 0.35, 0.6},     // mouth
    {-0.3, 0.68, 0.3, 0.85},     // chin
};
constexpr Part kRelations[][2] = {
    {leftEye, forehead}, {rightEye, forehead}, {leftEye, bridge},    {rightEye, bridge},
    {leftEye, nose},     {rightEye, nose},     {leftEye, leftCheek}, {rightEye, rightCheek},
    {mouth, leftCheek},  {mouth, rightCheek},  {mouth, nose},        {mouth, chin},
};
constexpr double kLayoutContrast = 0.1;

// The regions a candidate's terms read, for one radius.
struct Regions {
  Box inner, ringLeft, ringRight, ringTop, eyes, cheeks, leftEye, rightEye, bridge;
  Box parts[kParts];
  Regions(int a, int b)
      : inner(boxOf(a, b, -0.7, -0.7, 0.7, 0.7)),
        ringLeft(boxOf(a, b, -1.5, -1.0, -1.0, 0.5)),
        ringRight(boxOf(a, b, 1.0, -1.0, 1.5, 0.5)),
        ringTop(boxOf(a, b, -1.0, -1.4, 1.0, -1.0)),
        eyes(boxOf(a, b, -0.75, -0.55, 0.75, -0.2)),
        cheeks(boxOf(a, b, -0.75, -0.1, 0.75, 0.25)),
        leftEye(boxOf(a, b, -0.7, -0.55, -0.2, -0.2)),
        rightEye(boxOf(a, b, 0.2, -0.55, 0.7, -0.2)),
        bridge(boxOf(a, b, -0.15, -0.55, 0.15, -0.2)) {
    for (int k = 0; k < kParts; ++k) {
      const double* f = kPartBoxes[k];
      parts[k] = boxOf(a, b, f[0], f[1], f[2], f[3]);
      // Keep every part at least one pixel wide and high.
      parts[k].x1 = std::max(parts[k].x1, parts[k].x0 + 1);
      parts[k].y1 = std::max(parts[k].y1, parts[k].y0 + 1);
    }
  }
};

// Inside edge density a face shows at the band's sizes, and how far from it
// the term falls to zero.
constexpr double kFaceEdgeDensity = 0.12;

struct Scorer {
  const Level& level;
  bool useSkin;
  const FinderWeights& weights;
  int w, h;

  // The terms of one candidate; false when the skin gate refuses it (skin still set).
  bool terms(const Regions& r, int cx, int cy, int hits, int count, CandidateTerms& t) const {
    t = {};
    // The cheap gates first: most candidates end here.
    double skinInside = 0;
    if (useSkin) {
      skinInside = ratio(shareIn(level.skin, r.inner, cx, cy, w, h));
      t.skin = std::int16_t(skinInside * 1000);
      if (skinInside < weights.skinGate) return false;
    }
    const double eyes = ratio(shareIn(level.luminance, r.eyes, cx, cy, w, h));
    const double cheeks = ratio(shareIn(level.luminance, r.cheeks, cx, cy, w, h));
    const double left = ratio(shareIn(level.luminance, r.leftEye, cx, cy, w, h));
    const double right = ratio(shareIn(level.luminance, r.rightEye, cx, cy, w, h));
    const double bridge = ratio(shareIn(level.luminance, r.bridge, cx, cy, w, h));
    // Both eyes darker than the cheeks below and the bridge between them,
    // relative to the face's brightness; the weakest of the three counts.
    const double light = cheeks + eyes + 16.0;
    const double weakest = std::min({cheeks - eyes, bridge - left, bridge - right});
    t.eyeBand = float(std::clamp(4.0 * weakest / light, -1.0, 1.0));
    if (t.eyeBand < weights.eyeGate) return false;
    if (useSkin && weights.skinContrast != 0) {
      Share ring = shareIn(level.skin, r.ringLeft, cx, cy, w, h);
      for (const Box* b : {&r.ringRight, &r.ringTop}) {
        const Share s = shareIn(level.skin, *b, cx, cy, w, h);
        ring.sum += s.sum;
        ring.area += s.area;
      }
      t.skinContrast = float(skinInside - ratio(ring));
    }
    t.edge = float(hits) / float(count);
    const double density = ratio(shareIn(level.edges, r.inner, cx, cy, w, h));
    const double closeness = 1.0 - std::abs(density - kFaceEdgeDensity) / kFaceEdgeDensity;
    t.insideEdges = float(std::clamp(closeness, -1.0, 1.0));
    if (weights.symmetry != 0) t.symmetry = float(symmetryOf(r, cx, cy));
    t.layout = float(layoutOf(r, cx, cy));
    return true;
  }

  // Mean over the ratio template's relations of (brighter - darker) relative to
  // their mean, saturating at kLayoutContrast: 1 when every relation holds clearly.
  double layoutOf(const Regions& r, int cx, int cy) const {
    double mean[kParts];
    for (int k = 0; k < kParts; ++k) mean[k] = ratio(shareIn(level.luminance, r.parts[k], cx, cy, w, h));
    double total = 0;
    for (const auto& [dark, bright] : kRelations) {
      const double pair = 0.5 * (mean[dark] + mean[bright]) + 4.0;
      total += std::clamp((mean[bright] - mean[dark]) / (kLayoutContrast * pair), -1.0, 1.0);
    }
    return total / double(std::size(kRelations));
  }

  // 1 for a left half that mirrors the right, falling as they differ more than
  // they vary; a little noise allowance keeps flat regions near 1.
  double symmetryOf(const Regions& r, int cx, int cy) const {
    const int half = r.inner.x1;
    const std::uint8_t* g = level.grey.data();
    const int mean = int(ratio(shareIn(level.luminance, r.inner, cx, cy, w, h)));
    int differ = 0, vary = 0, n = 0;
    for (int y = cy + r.inner.y0; y < cy + r.inner.y1; ++y) {
      const std::uint8_t* row = g + std::size_t(y) * std::size_t(w) + cx;
      for (int dx = 1; dx <= half; ++dx) {
        differ += std::abs(int(row[dx]) - int(row[-dx]));
        vary += std::abs(int(row[dx]) - mean) + std::abs(int(row[-dx]) - mean);
        ++n;
      }
    }
    return 1.0 - double(differ) / (vary + 6.0 * n);
  }
};

// One level's best score per centre and the radius and skin that gave it.
struct LevelScores {
  int w = 0, h = 0;
  std::vector<std::int16_t> best;  // -1: no ellipse fits
  std::vector<std::uint8_t> radius;
  std::vector<std::int16_t> skin;
  std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(w) + std::size_t(x); }
};

int semiAxisB(int a) { return (6 * a - 1) / 5; }

struct LevelGeometry {
  int w = 0, h = 0;
  double scale = 1;  // level pixels per picture pixel
};

// Picture coordinates of a level position (pixel centres line up).
int toPicture(int v, double scale) { return int(std::lround((v + 0.5) / scale - 0.5)); }

// Searches one level; returns false when the hook asked to stop.
using TermsSink = std::function<void(const MeasuredCandidate&)>;

bool searchLevel(const Level& level, const LevelGeometry& g, const FinderOptions& options,
                 bool useSkin, LevelScores& out, FinderProgress& progress, const FinderHook& hook,
                 const TermsSink& sink = {}) {
  const int w = g.w, h = g.h;
  out.w = w;
  out.h = h;
  out.best.assign(std::size_t(w) * std::size_t(h), -1);
  out.radius.assign(out.best.size(), 0);
  out.skin.assign(out.best.size(), 0);
  BlackMask mask(level.map);
  HitCounter counter(mask, std::max(1, w));
  const Scorer scorer{level, useSkin, options.weights, w, h};
  for (int a = kBandFirst; a < kBandFirst + kBandSize; ++a) {
    const double pictureRadius = a / g.scale;
    if (pictureRadius < options.minSize - 0.5 || pictureRadius > options.maxSize + 0.5) continue;
    const int b = semiAxisB(a);
    TOutline outline;
    makeEllipticalOutline(outline, a, b);
    counter.setOutline(outline);
    const Regions regions(a, b);
    // The outline is counted on the map around (cx - 3, cy - 3), which must fit too.
    const int x0 = a + kMapShift, x1 = w - a - 1;
    const int y0 = b + kMapShift, y1 = h - b - 1;
    for (int cy = y0; cy <= y1 && x0 <= x1; ++cy) {
      const std::uint8_t* hits = counter.countBytes(x0 - kMapShift, cy - kMapShift, x1 - x0 + 1);
      for (int cx = x0; cx <= x1; ++cx) {
        CandidateTerms t;
        const bool passed = scorer.terms(regions, cx, cy, hits[cx - x0], outline.count, t);
        const std::int16_t s = passed ? std::int16_t(combinedScore(t, options.weights, useSkin)) : 0;
        if (passed && sink)
          sink({{toPicture(cx, g.scale), toPicture(cy, g.scale), int(std::lround(a / g.scale)),
                 int(std::lround(b / g.scale)), s, t.skin},
                t});
        const std::size_t i = out.index(cx, cy);
        if (s > out.best[i]) {
          out.best[i] = s;
          out.radius[i] = std::uint8_t(a);
          out.skin[i] = t.skin;
        }
      }
      if (hook && !hook(progress)) return false;
    }
  }
  return true;
}

// Each centre's score becomes the mean over its (2r+1)^2 neighbourhood (centres
// where no ellipse fits count as 0): a face scores well over a patch of
// centres, a lucky texture spot alone.
void smoothScores(LevelScores& s, int r) {
  if (r <= 0) return;
  std::vector<std::int32_t> sums(std::size_t(s.w + 1) * std::size_t(s.h + 1), 0);
  auto at = [&](int x, int y) -> std::int32_t& { return sums[std::size_t(y) * std::size_t(s.w + 1) + std::size_t(x)]; };
  for (int y = 0; y < s.h; ++y) {
    std::int32_t line = 0;
    for (int x = 0; x < s.w; ++x) {
      line += std::max<std::int16_t>(0, s.best[s.index(x, y)]);
      at(x + 1, y + 1) = at(x + 1, y) + line;
    }
  }
  const int n = (2 * r + 1) * (2 * r + 1);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      std::int16_t& v = s.best[s.index(x, y)];
      if (v < 0) continue;
      const int x0 = std::max(0, x - r), x1 = std::min(s.w, x + r + 1);
      const int y0 = std::max(0, y - r), y1 = std::min(s.h, y + r + 1);
      v = std::int16_t((at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0)) / n);
    }
}

// Centres that reach the floor and beat every neighbour (ties: the first in scan order).
void collectPeaks(const LevelScores& s, const LevelGeometry& g, int floor,
                  std::vector<FoundFace>& faces) {
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const std::int16_t v = s.best[s.index(x, y)];
      if (v < floor) continue;
      bool peak = true;
      for (int dy = -1; dy <= 1 && peak; ++dy)
        for (int dx = -1; dx <= 1 && peak; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= s.w || ny >= s.h) continue;
          const std::int16_t n = s.best[s.index(nx, ny)];
          const bool earlier = dy < 0 || (dy == 0 && dx < 0);
          if (n > v || (n == v && earlier)) peak = false;
        }
      if (!peak) continue;
      const int a = s.radius[s.index(x, y)];
      faces.push_back({toPicture(x, g.scale), toPicture(y, g.scale),
                       int(std::lround(a / g.scale)), int(std::lround(semiAxisB(a) / g.scale)), v,
                       s.skin[s.index(x, y)]});
    }
}

// Folds a level's best scores into the picture's score grid.
void foldScores(const LevelScores& s, const LevelGeometry& g, ScoreGrid& grid) {
  for (int y = 0; y < grid.height; ++y) {
    const int ly = std::min(s.h - 1, int((y + 0.5) * g.scale));
    for (int x = 0; x < grid.width; ++x) {
      const int lx = std::min(s.w - 1, int((x + 0.5) * g.scale));
      std::int16_t& cell = grid.best[std::size_t(y) * std::size_t(grid.width) + std::size_t(x)];
      cell = std::max(cell, s.best[s.index(lx, ly)]);
    }
  }
}

void checkSizes(const FinderOptions& o) {
  if (o.minSize < 4)
    throw UserError("The smallest face size must be at least 4 pixels, not " + std::to_string(o.minSize));
  if (o.maxSize != 0 && o.maxSize < o.minSize)
    throw UserError("The largest face size (" + std::to_string(o.maxSize) +
                    ") is below the smallest (" + std::to_string(o.minSize) + ")");
}

}  // namespace

bool isGreyPicture(const Bitmap& src) {
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* p = src.row(y);
    for (int x = 0; x < src.width(); ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

namespace {

FinderResult runFinder(const Bitmap& src, const FinderOptions& given, const FinderHook& hook,
                       bool wantScores, const TermsSink& sink) {
  checkSizes(given);
  FinderOptions options = given;
  FinderResult result;
  result.grey = isGreyPicture(src);
  const bool useSkin = options.skin != SkinModel::none && !result.grey;
  const int shorter = std::min(src.width(), src.height());
  if (options.maxSize == 0) options.maxSize = std::max(options.minSize, shorter / 2);
  if (wantScores) {
    result.scores.width = src.width();
    result.scores.height = src.height();
    result.scores.best.assign(std::size_t(src.width()) * std::size_t(src.height()), -1);
  }
  if (src.empty()) return result;

  // Level k shows a half-width of minSize * kLevelStep^k picture pixels as kBandFirst.
  std::vector<LevelGeometry> levels;
  for (double scale = double(kBandFirst) / options.minSize;; scale /= kLevelStep) {
    const int w = int(src.width() * scale), h = int(src.height() * scale);
    if (kBandFirst / scale > options.maxSize + 0.5 || w < 2 * kBandFirst + 1 + kMapShift ||
        h < 2 * semiAxisB(kBandFirst) + 1 + kMapShift)
      break;
    levels.push_back({w, h, scale});
  }

  std::vector<FoundFace> peaks;
  FinderProgress progress;
  progress.levels = int(levels.size());
  Bitmap previous = src;
  Level level;
  LevelScores scores;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    const LevelGeometry& g = levels[k];
    previous = resampleArea(previous, g.w, g.h);
    level.prepare(previous, options.skin, useSkin);
    progress.level = int(k);
    progress.radius = int(std::lround(kBandFirst / g.scale));
    const bool finished = searchLevel(level, g, options, useSkin, scores, progress, hook, sink);
    smoothScores(scores, options.weights.smoothing);
    collectPeaks(scores, g, options.weights.floor, peaks);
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

FinderResult findFaces(const Bitmap& src, const FinderOptions& options, const FinderHook& hook,
                       bool wantScores) {
  return runFinder(src, options, hook, wantScores, {});
}

std::vector<MeasuredCandidate> measureCandidates(const Bitmap& src, const FinderOptions& options, bool& grey) {
  std::vector<MeasuredCandidate> all;
  grey = runFinder(src, options, {}, false, [&](const MeasuredCandidate& c) { all.push_back(c); }).grey;
  return all;
}

int combinedScore(const CandidateTerms& t, const FinderWeights& w, bool withSkin) {
  if (t.eyeBand < w.eyeGate) return 0;
  double total = w.edge * t.edge + w.eyeBand * t.eyeBand + w.insideEdges * t.insideEdges +
                 w.symmetry * t.symmetry + w.layout * t.layout;
  double weightSum = w.edge + w.eyeBand + w.insideEdges + w.symmetry + w.layout;
  if (withSkin) {
    total += w.skinContrast * t.skinContrast;
    weightSum += w.skinContrast;
  }
  if (weightSum <= 0) return 0;
  return int(std::lround(1000.0 * std::clamp(total / weightSum, 0.0, 1.0)));
}

namespace {
bool centreInside(const FoundFace& centre, const FoundFace& e) {
  const double u = double(centre.x - e.x) / std::max(1, e.radius);
  const double v = double(centre.y - e.y) / std::max(1, e.height);
  return u * u + v * v <= 1.0;
}
}  // namespace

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

void drawFaces(Bitmap& picture, const std::vector<FoundFace>& faces, TColor colour) {
  for (const FoundFace& f : faces) {
    for (int grow = 0; grow <= 1; ++grow) {
      TOutline e;
      makeEllipticalOutline(e, std::clamp(f.radius + grow, 1, 27307), std::clamp(f.height + grow, 1, 32768));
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
