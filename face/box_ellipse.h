#pragma once
// A detector's box as the face's upright ellipse (centre, half-width,
// half-height, as FDDB annotates faces): a fixed rule per detector, measured
// on the annotated set bench/faces. The centre moves by a fraction of the box's size from the box's
// centre; the half-axes are fractions of the box's width and height.
#include <cmath>

#include "face/detector.h"  // BoxEllipseRule

// Each family's rule is part of its declaration (face/declaration.h), measured
// with `detector_set --rule NAME` (bench/detector_set.cpp): every rule of a
// grid (centre shift -0.05..0.15 in steps of 0.025, half-width 0.35..0.55 and
// half-height 0.45..0.70 in steps of 0.02) applied to the detector's boxes on
// bench/faces and matched to the annotations with FDDB's overlap rule
// (intersection over union of the filled ellipses > 0.5); the rule kept is
// the one matching most faces with the best mean overlap.

inline DetectedFace faceOfBox(const FaceBox& box, const BoxEllipseRule& rule, double score) {
  DetectedFace face;
  face.x = int(std::lround(box.left + box.width / 2.0));
  face.y = int(std::lround(box.top + box.height / 2.0 + rule.down * box.height));
  face.radius = int(std::lround(rule.halfWidth * box.width));
  face.height = int(std::lround(rule.halfHeight * box.height));
  face.score = score;
  face.box = box;
  return face;
}
