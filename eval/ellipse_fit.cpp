#include "eval/ellipse_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "eval/regions.h"
#include "image/parallel.h"
#include "image/user_error.h"

namespace {

// An ellipse's pixels as one run per row (an ellipse is convex, so each row's
// pixels are contiguous): rows top.. top + size - 1, run [first, last], empty
// when first > last. Optionally clipped to a picture.
struct Runs {
  int top = 0;
  std::vector<std::pair<int, int>> rows;
  long area = 0;
};

// Beyond this no picture reaches; a hand-written annotation's larger values
// are pulled in so the conversions stay defined.
constexpr double kFar = 1e8;

int whole(double v) { return int(std::clamp(v, -kFar, kFar)); }

Runs runsOf(const TEllipse& e, int width, int height) {
  const InsideTest inside(e);
  const double r = std::max(e.major, e.minor);
  int y0 = whole(std::floor(e.cy - r)), y1 = whole(std::ceil(e.cy + r));
  int xMin = whole(std::floor(e.cx - r)) - 1, xMax = whole(std::ceil(e.cx + r)) + 1;
  if (width > 0) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height - 1);
    xMin = std::max(xMin, 0);
    xMax = std::min(xMax, width - 1);
  }
  Runs runs;
  runs.top = y0;
  if (y1 < y0) return runs;
  runs.rows.reserve(std::size_t(y1 - y0 + 1));
  // The row's chord from the quadratic in dx, then settled pixel by pixel
  // with the test itself.
  const double a2 = e.major * e.major, b2 = e.minor * e.minor;
  const double qa = inside.c * inside.c / a2 + inside.s * inside.s / b2;
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - e.cy;
    const double qb = 2 * dy * inside.c * inside.s * (1 / a2 - 1 / b2);
    const double qc = dy * dy * (inside.s * inside.s / a2 + inside.c * inside.c / b2) - 1;
    const double disc = qb * qb - 4 * qa * qc;
    const double mid = e.cx - qb / (2 * qa);
    const double half = disc > 0 ? std::sqrt(disc) / (2 * qa) : 0;
    int lo = int(std::clamp(std::ceil(mid - half), double(xMin), double(xMax)));
    int hi = int(std::clamp(std::floor(mid + half), double(xMin), double(xMax)));
    if (lo > hi) lo = hi = int(std::clamp(std::round(mid), double(xMin), double(xMax)));
    while (lo > xMin && inside(lo - 1, y)) --lo;
    while (lo <= hi && !inside(lo, y)) ++lo;
    while (hi < xMax && inside(hi + 1, y)) ++hi;
    while (hi >= lo && !inside(hi, y)) --hi;
    runs.rows.emplace_back(lo, hi);
    if (hi >= lo) runs.area += hi - lo + 1;
  }
  return runs;
}

// The pixels of `shape` (runs about (0, 0)) moved to (cx, cy), within a
// picture of width x height (width 0: no picture).
long placedArea(const Runs& shape, int cx, int cy, int width, int height) {
  if (width <= 0) return shape.area;
  long area = 0;
  for (std::size_t k = 0; k < shape.rows.size(); ++k) {
    const int y = cy + shape.top + int(k);
    if (y < 0 || y >= height) continue;
    const int l = std::max(cx + shape.rows[k].first, 0), r = std::min(cx + shape.rows[k].second, width - 1);
    if (r >= l) area += r - l + 1;
  }
  return area;
}

// Intersection over union of `shape` moved to (cx, cy), `area` pixels of it
// in the picture, with a face's runs (which lie in the picture).
double placedOverlap(const Runs& shape, int cx, int cy, long area, const Runs& face) {
  const int top = std::max(cy + shape.top, face.top);
  const int bottom = std::min(cy + shape.top + int(shape.rows.size()), face.top + int(face.rows.size()));
  long both = 0;
  for (int y = top; y < bottom; ++y) {
    const auto [sl, sr] = shape.rows[std::size_t(y - cy - shape.top)];
    const auto [fl, fr] = face.rows[std::size_t(y - face.top)];
    const int l = std::max(cx + sl, fl), r = std::min(cx + sr, fr);
    if (r >= l) both += r - l + 1;
  }
  const long either = area + face.area - both;
  return either > 0 ? double(both) / double(either) : 0.0;
}

TEllipse ellipseOfBox(const FaceBox& box, const BoxEllipseRule& rule) {
  const DetectedFace f = faceOfBox(box, rule, 0);
  return uprightEllipse(f.x, f.y, f.radius, f.height);
}

// Figures of one rule from the matchings of every picture.
struct Tally {
  int matched = 0;
  double sum = 0;
  double worst = 1;
  void add(const Matching& m) {
    for (std::size_t i = 0; i < m.matchedTo.size(); ++i)
      if (m.matchedTo[i] >= 0) {
        ++matched;
        sum += m.overlapOf[i];
        worst = std::min(worst, m.overlapOf[i]);
      }
  }
  RuleFigures figures(const BoxEllipseRule& rule) const { return {rule, matched, matched ? sum / matched : 0, worst}; }
};

// Overlaps as eval counts them: regions filled on the picture's grid.
Matching regionMatching(const FitPicture& p, const std::vector<TEllipse>& found,
                        const std::vector<RegionMask>& faces) {
  std::vector<std::vector<double>> overlaps;
  for (const TEllipse& e : found) {
    const RegionMask mask = fillRegion(e, p.width, p.height);
    std::vector<double> row;
    for (const RegionMask& face : faces) row.push_back(regionOverlap(mask, face));
    overlaps.push_back(std::move(row));
  }
  return matchOverlaps(overlaps);
}

std::vector<std::vector<RegionMask>> facesAsRegions(const std::vector<FitPicture>& pictures) {
  std::vector<std::vector<RegionMask>> regions;
  for (const FitPicture& p : pictures) {
    regions.emplace_back();
    for (const TEllipse& e : p.faces) regions.back().push_back(fillRegion(e, p.width, p.height));
  }
  return regions;
}

bool better(const RuleFigures& a, const RuleFigures& b) {
  return std::tie(a.matched, a.mean, a.worst) > std::tie(b.matched, b.mean, b.worst);
}


}  // namespace

std::vector<double> FitRange::values() const {
  std::vector<double> v;
  if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to)) return v;
  // Each value the double nearest its decimal (0.47, not 0.35 + 6 * 0.02), so
  // a grid rule is the same number as a rule written in the code.
  for (int i = 0; from + i * step <= to + step / 100; ++i) v.push_back(std::round((from + i * step) * 1e9) / 1e9);
  return v;
}

RuleGrid benchRuleGrid() { return {{-0.05, 0.15, 0.025}, {0.35, 0.55, 0.02}, {0.45, 0.70, 0.02}}; }
RuleGrid fitRuleGrid() { return {{-0.25, 0.30, 0.025}, {0.25, 0.85, 0.02}, {0.31, 0.99, 0.02}}; }

RuleFigures scoreEllipses(const std::vector<FitPicture>& pictures,
                          const std::vector<std::vector<TEllipse>>& ellipses) {
  Tally tally;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const FitPicture& p = pictures[i];
    if (p.width > 0) {
      std::vector<RegionMask> faces;
      for (const TEllipse& e : p.faces) faces.push_back(fillRegion(e, p.width, p.height));
      tally.add(regionMatching(p, ellipses[i], faces));
    } else {
      tally.add(matchFaces(ellipses[i], p.faces));
    }
  }
  return tally.figures({});
}

RuleFigures scoreRule(const std::vector<FitPicture>& pictures, const BoxEllipseRule& rule) {
  std::vector<std::vector<TEllipse>> ellipses;
  for (const FitPicture& p : pictures) {
    ellipses.emplace_back();
    for (const FaceBox& box : p.boxes) ellipses.back().push_back(ellipseOfBox(box, rule));
  }
  RuleFigures figures = scoreEllipses(pictures, ellipses);
  figures.rule = rule;
  return figures;
}

std::vector<RuleFigures> rankRules(const std::vector<FitPicture>& pictures, const RuleGrid& grid,
                                   const std::vector<BoxEllipseRule>& alsoSettled) {
  const std::vector<double> downs = grid.down.values(), widths = grid.halfWidth.values(),
                            heights = grid.halfHeight.values();
  if (downs.empty() || widths.empty() || heights.empty()) throw UserError("The rule grid holds no rule");
  std::vector<BoxEllipseRule> rules;
  for (const double d : downs)
    for (const double w : widths)
      for (const double h : heights) rules.push_back({d, w, h});

  // Each annotated face's runs once. A found ellipse has a whole-pixel centre
  // and whole half-axes, so its runs are those of its half-axes' shape moved
  // there: each shape is made once, and a rule's ellipse is a shape and a
  // centre.
  std::vector<std::vector<Runs>> faces;
  for (const FitPicture& p : pictures) {
    faces.emplace_back();
    for (const TEllipse& e : p.faces) faces.back().push_back(runsOf(e, p.width, p.height));
  }
  std::vector<Runs> shapes;
  std::map<std::pair<int, int>, std::size_t> shapeOf;
  // Per picture and box: the shape of each (half-width, half-height) of the grid.
  std::vector<std::vector<std::vector<std::size_t>>> boxShapes;
  for (const FitPicture& p : pictures) {
    boxShapes.emplace_back();
    for (const FaceBox& box : p.boxes) {
      std::vector<std::size_t>& table = boxShapes.back().emplace_back();
      for (const double w : widths)
        for (const double h : heights) {
          const DetectedFace f = faceOfBox(box, {0, w, h}, 0);
          const auto [at, made] = shapeOf.emplace(std::pair(f.radius, f.height), shapes.size());
          if (made) shapes.push_back(runsOf(uprightEllipse(0, 0, f.radius, f.height), 0, 0));
          table.push_back(at->second);
        }
    }
  }
  std::vector<RuleFigures> ranked(rules.size());
  parallelFor(std::int64_t(rules.size()), kAllCores, [&](std::int64_t first, std::int64_t last) {
    std::vector<std::vector<double>> overlaps;
    for (std::int64_t r = first; r < last; ++r) {
      const BoxEllipseRule& rule = rules[std::size_t(r)];
      const std::size_t axes = std::size_t(r) % (widths.size() * heights.size());
      Tally tally;
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        const FitPicture& p = pictures[i];
        if (p.boxes.empty() || p.faces.empty()) continue;
        overlaps.assign(p.boxes.size(), std::vector<double>(p.faces.size()));
        for (std::size_t b = 0; b < p.boxes.size(); ++b) {
          const DetectedFace centre = faceOfBox(p.boxes[b], {rule.down, 0, 0}, 0);
          const Runs& shape = shapes[boxShapes[i][b][axes]];
          const long area = placedArea(shape, centre.x, centre.y, p.width, p.height);
          for (std::size_t j = 0; j < p.faces.size(); ++j)
            overlaps[b][j] = placedOverlap(shape, centre.x, centre.y, area, faces[i][j]);
        }
        tally.add(matchOverlaps(overlaps));
      }
      ranked[std::size_t(r)] = tally.figures(rule);
    }
  });
  std::stable_sort(ranked.begin(), ranked.end(), better);

  // On a picture, the best (and the rules asked for) are counted again as
  // eval counts them.
  const bool onPictures = std::any_of(pictures.begin(), pictures.end(), [](const FitPicture& p) { return p.width > 0; });
  if (onPictures) {
    std::size_t settled = std::min(kSettledRules, ranked.size());
    // Asked for first, so a rule tied with one of them does not displace it.
    ranked.insert(ranked.begin(), alsoSettled.size(), RuleFigures{});
    for (std::size_t k = 0; k < alsoSettled.size(); ++k) ranked[k].rule = alsoSettled[k];
    settled += alsoSettled.size();
    const std::vector<std::vector<RegionMask>> regions = facesAsRegions(pictures);
    for (std::size_t k = 0; k < settled; ++k) {
      Tally tally;
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::vector<TEllipse> found;
        for (const FaceBox& box : pictures[i].boxes) found.push_back(ellipseOfBox(box, ranked[k].rule));
        tally.add(pictures[i].width > 0 ? regionMatching(pictures[i], found, regions[i])
                                        : matchFaces(found, pictures[i].faces));
      }
      ranked[k] = tally.figures(ranked[k].rule);
    }
    std::stable_sort(ranked.begin(), ranked.begin() + std::ptrdiff_t(settled), better);
  }
  return ranked;
}

bool onGridEdge(const BoxEllipseRule& rule, const RuleGrid& grid) {
  const auto atEdge = [](double v, const FitRange& r) {
    const std::vector<double> values = r.values();
    return values.empty() || std::abs(v - values.front()) < r.step / 100 || std::abs(v - values.back()) < r.step / 100;
  };
  return atEdge(rule.down, grid.down) || atEdge(rule.halfWidth, grid.halfWidth) ||
         atEdge(rule.halfHeight, grid.halfHeight);
}
