#pragma once
// Clipping of drawing geometry to a box, so that a drawing layer that visits
// every pixel of a shape (on the canvas or not) only ever sees shapes near the
// canvas. Std only.
#include <vector>

struct ClipPoint {
  double x = 0;
  double y = 0;
};

// left < right and top < bottom.
struct ClipBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The part of a closed polygon inside the box, as a closed polygon (fewer than 3
// points: nothing is inside). Inside the box every point keeps its winding
// number, so the fill is the same under either fill rule; the new edges run
// along the box.
std::vector<ClipPoint> clipPolygon(const std::vector<ClipPoint>& polygon, const ClipBox& box);

// Shortens the segment a-b to the part inside the box; false when no part is.
bool clipSegment(ClipPoint& a, ClipPoint& b, const ClipBox& box);
