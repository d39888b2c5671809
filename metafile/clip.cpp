#include "metafile/clip.h"

#include <cmath>

namespace {

// One edge of the box as a half-plane: inside(p) and where a crossing lies.
struct Edge {
  enum Side { kLeft, kTop, kRight, kBottom } side;
  double at;

  bool inside(const ClipPoint& p) const {
    switch (side) {
      case kLeft: return p.x >= at;
      case kTop: return p.y >= at;
      case kRight: return p.x <= at;
      default: return p.y <= at;
    }
  }
  ClipPoint crossing(const ClipPoint& a, const ClipPoint& b) const {
    if (side == kLeft || side == kRight) {
      const double t = (at - a.x) / (b.x - a.x);
      return {at, a.y + t * (b.y - a.y)};
    }
    const double t = (at - a.y) / (b.y - a.y);
    return {a.x + t * (b.x - a.x), at};
  }
};

// Sutherland-Hodgman against one half-plane.
std::vector<ClipPoint> clipAgainst(const std::vector<ClipPoint>& in, const Edge& edge) {
  std::vector<ClipPoint> out;
  if (in.empty()) return out;
  out.reserve(in.size() + 4);
  ClipPoint previous = in.back();
  bool previousInside = edge.inside(previous);
  for (const ClipPoint& current : in) {
    const bool currentInside = edge.inside(current);
    if (currentInside != previousInside) out.push_back(edge.crossing(previous, current));
    if (currentInside) out.push_back(current);
    previous = current;
    previousInside = currentInside;
  }
  return out;
}

}  // namespace

std::vector<ClipPoint> clipPolygon(const std::vector<ClipPoint>& polygon, const ClipBox& box) {
  std::vector<ClipPoint> out = polygon;
  for (const Edge& edge : {Edge{Edge::kLeft, box.left}, Edge{Edge::kTop, box.top},
                           Edge{Edge::kRight, box.right}, Edge{Edge::kBottom, box.bottom}}) {
    out = clipAgainst(out, edge);
  }
  if (out.size() < 3) out.clear();
  return out;
}

// Liang-Barsky: the segment is a + t (b - a) for t in [0, 1].
bool clipSegment(ClipPoint& a, ClipPoint& b, const ClipBox& box) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double enter = 0, leave = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;  // parallel to this edge and outside it
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) enter = std::fmax(enter, t);
    else leave = std::fmin(leave, t);
  }
  if (!(enter <= leave)) return false;
  const ClipPoint start{a.x + enter * dx, a.y + enter * dy};
  const ClipPoint end{a.x + leave * dx, a.y + leave * dy};
  a = start;
  b = end;
  return true;
}
