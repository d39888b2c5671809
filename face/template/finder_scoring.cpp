#include "face/template/finder_scoring.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "face/exact/geometry.h"
#include "maps/edge_map.h"
#include "skin/fast_rules.h"

namespace finder {

namespace {

// Inside edge density a face shows at the level's size, and how far from it
// the term falls to zero.
constexpr double kFaceEdgeDensity = 0.12;

bool acceptsSkin(SkinModel model, const std::uint8_t* bgr) {
  const std::uint8_t b = bgr[0], g = bgr[1], r = bgr[2];
  switch (model) {
    case SkinModel::crcb: return crcbAccepts(r, g, b);
    case SkinModel::hsv: return hsvAccepts(hsvTables(), r, g, b);
    case SkinModel::none: return false;
  }
  return false;
}

// Sum and area of a box around (cx, cy), clipped to the level.
struct Share {
  std::int64_t sum = 0;
  std::int64_t area = 0;
};
Share shareIn(const IntegralImage& t, const Box& box, int cx, int cy, int w, int h) {
  const int x0 = std::clamp(cx + box.x0, 0, w), x1 = std::clamp(cx + box.x1, 0, w);
  const int y0 = std::clamp(cy + box.y0, 0, h), y1 = std::clamp(cy + box.y1, 0, h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {t.sum(x0, y0, x1, y1), std::int64_t(x1 - x0) * (y1 - y0)};
}
double ratio(const Share& s) { return s.area ? double(s.sum) / double(s.area) : 0.0; }

}  // namespace

void Level::prepare(const Bitmap& levelPicture, SkinModel model, bool useSkin) {
  picture = levelPicture;
  map = smoothImage(picture);
  const int w = picture.width(), h = picture.height();
  grey.resize(w, h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* bgr = picture.row(y);
    std::uint8_t* out = grey.row(y);
    for (int x = 0; x < w; ++x, bgr += 3) out[x] = std::uint8_t((29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) >> 8);
  }
  luminance.build(w, h, [&](int x, int y) { return grey.at(x, y); });
  skin.build(w, h, [&](int x, int y) {
    return useSkin && acceptsSkin(model, picture.row(y) + 3 * x) ? 1 : 0;
  });
  edges.build(w, h, [&](int x, int y) {
    const int mx = EdgeMapOffset::toMap(x), my = EdgeMapOffset::toMap(y);
    if (mx < 0 || my < 0) return 0;
    return isExactlyBlack(map.row(my) + 3 * mx) ? 1 : 0;
  });
}

double Scorer::meanOf(const IntegralImage& table, const Box& box, int cx, int cy) const {
  return ratio(shareIn(table, box, cx, cy, width, height));
}

bool Scorer::terms(const FaceTemplate& face, int cx, int cy, int hits, int count, CandidateTerms& t) const {
  t = {};
  // The cheap gates first: most candidates end here.
  double skinInside = 0;
  if (useSkin) {
    skinInside = meanOf(level.skin, face[inner], cx, cy);
    t.skin = std::int16_t(skinInside * 1000);
    if (skinInside < weights.skinGate) return false;
  }
  const double eyes = meanOf(level.luminance, face[eyeBand], cx, cy);
  const double cheeks = meanOf(level.luminance, face[cheekBand], cx, cy);
  const double left = meanOf(level.luminance, face[bandLeftEye], cx, cy);
  const double right = meanOf(level.luminance, face[bandRightEye], cx, cy);
  const double between = meanOf(level.luminance, face[bandBridge], cx, cy);
  // Both eyes darker than the cheeks below and the bridge between them,
  // relative to the face's brightness; the weakest of the three counts.
  const double light = cheeks + eyes + 16.0;
  const double weakest = std::min({cheeks - eyes, between - left, between - right});
  t.eyeBand = float(std::clamp(4.0 * weakest / light, -1.0, 1.0));
  if (t.eyeBand < weights.eyeGate) return false;
  if (useSkin && weights.skinContrast != 0) {
    Share ring = shareIn(level.skin, face[ringLeft], cx, cy, width, height);
    for (const FaceRegion part : {ringRight, ringTop}) {
      const Share s = shareIn(level.skin, face[part], cx, cy, width, height);
      ring.sum += s.sum;
      ring.area += s.area;
    }
    t.skinContrast = float(skinInside - ratio(ring));
  }
  t.edge = float(hits) / float(count);
  const double density = meanOf(level.edges, face[inner], cx, cy);
  const double closeness = 1.0 - std::abs(density - kFaceEdgeDensity) / kFaceEdgeDensity;
  t.insideEdges = float(std::clamp(closeness, -1.0, 1.0));
  if (weights.symmetry != 0) t.symmetry = float(symmetryOf(face, cx, cy));
  t.layout = float(layoutOf(face, cx, cy));
  return true;
}

// Mean over the layout relations of (brighter - darker) relative to their
// mean, saturating at kLayoutContrast: 1 when every relation holds clearly.
double Scorer::layoutOf(const FaceTemplate& face, int cx, int cy) const {
  double mean[kFaceRegions];
  for (int k = kFirstLayoutPart; k < kFaceRegions; ++k)
    mean[k] = meanOf(level.luminance, face.regions[k], cx, cy);
  double total = 0;
  for (const auto& [dark, bright] : kLayoutRelations) {
    const double pair = 0.5 * (mean[dark] + mean[bright]) + 4.0;
    total += std::clamp((mean[bright] - mean[dark]) / (kLayoutContrast * pair), -1.0, 1.0);
  }
  return total / double(std::size(kLayoutRelations));
}

// 1 for a left half that mirrors the right, falling as they differ more than
// they vary; a little noise allowance keeps flat regions near 1.
double Scorer::symmetryOf(const FaceTemplate& face, int cx, int cy) const {
  const Box& box = face[inner];
  const int half = box.x1;
  const int mean = int(meanOf(level.luminance, box, cx, cy));
  int differ = 0, vary = 0, n = 0;
  for (int y = cy + box.y0; y < cy + box.y1; ++y) {
    const std::uint8_t* row = level.grey.row(y) + cx;
    for (int dx = 1; dx <= half; ++dx) {
      differ += std::abs(int(row[dx]) - int(row[-dx]));
      vary += std::abs(int(row[dx]) - mean) + std::abs(int(row[-dx]) - mean);
      ++n;
    }
  }
  return 1.0 - double(differ) / (vary + 6.0 * n);
}

}  // namespace finder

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
