#pragma once
// A detector's box as the face's upright ellipse (centre, half-width,
// half-height, as FDDB annotates faces): a fixed rule per detector, measured
// on the annotated set bench/faces (bench/ellipse_rule.cpp prints the
// figures). The centre moves by a fraction of the box's size from the box's
// centre; the half-axes are fractions of the box's width and height.
#include <cmath>

#include "face/detector.h"

struct BoxEllipseRule {
  double down = 0;       // centre below the box's centre, in box heights
  double halfWidth = 0;  // in box widths
  double halfHeight = 0; // in box heights
};

// dlib's boxes are square, from the brows to below the lips and cheek to
// cheek; the annotated ellipse runs from the chin to the hairline. Measured
// on bench/faces (7 faces dlib finds): see kHogEllipse's figures in
// bench/ellipse_rule.cpp's output quoted there.
inline constexpr BoxEllipseRule kHogEllipse{0.05, 0.47, 0.58};
// Haar's boxes are square and larger, brows to below the mouth, ears often
// included.
inline constexpr BoxEllipseRule kHaarEllipse{0.05, 0.45, 0.55};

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
