/*
 * Thins out detections by size, count and area in keepFaces, and by a greedy pairwise box test in
 * suppressOverlaps; neither sorts, so both rely on the caller's best-first order.
 */
#include "face/face_filter.h"

#include <algorithm>
#include <cstdint>

void keepFaces(std::vector<DetectedFace>& faces, const DetectorOptions& options) {
  std::vector<DetectedFace> kept;
  for (const DetectedFace& face : faces) {
    if (options.minSize > 0 && face.radius < options.minSize) continue;
    if (options.maxSize > 0 && face.radius > options.maxSize) continue;
    kept.push_back(face);
    // Stops before the area choice below: with maxFaces 2, a larger third face is not considered.
    if (options.maxFaces > 0 && int(kept.size()) == options.maxFaces) break;
  }
  if (options.biggest && !kept.empty()) {
    const DetectedFace* biggest = &kept.front();
    for (const DetectedFace& f : kept)
      if (std::int64_t(f.radius) * f.height > std::int64_t(biggest->radius) * biggest->height) biggest = &f;
    // The braced list copies the face before kept is overwritten, so the pointer into kept is
    // still valid when read.
    kept = {*biggest};
  }
  faces = std::move(kept);
}

namespace {

double area(const InclusiveBox& b) {
  // Without this, two negative extents would multiply to a positive area.
  if (b.right < b.left || b.bottom < b.top) return 0;
  return double(b.right - b.left + 1) * double(b.bottom - b.top + 1);
}

}  // namespace

bool boxesOverlap(const InclusiveBox& a, const InclusiveBox& b, double iou, double covered) {
  const double inner = area({std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                             std::min(a.bottom, b.bottom)});
  // Past this point both boxes have a non-zero area, so the divisions below are defined.
  if (inner == 0) return false;
  // Over the box that holds both, as the hog model's overlap rule was trained with.
  const double outer = area({std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                             std::max(a.bottom, b.bottom)});
  // Boxes 0..9 and 5..14 on both axes share 25 pixels of a 225-pixel holder: 0.11 against iou,
  // 0.25 against covered.
  return inner / outer > iou || inner / area(a) > covered || inner / area(b) > covered;
}

std::vector<std::size_t> suppressOverlaps(const std::vector<InclusiveBox>& boxes, double iou, double covered) {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Only kept boxes suppress: one that overlaps just a dropped box stays.
    const bool overlaps = std::any_of(kept.begin(), kept.end(),
                                      [&](std::size_t k) { return boxesOverlap(boxes[k], boxes[i], iou, covered); });
    if (!overlaps) kept.push_back(i);
  }
  return kept;
}
