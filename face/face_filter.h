#pragma once
// What every detector does with the faces it found, best first: the size
// and count filter the shared options ask for (face/declaration.h:
// sharedOptions()), and overlap suppression by boxes.
#include <vector>

#include "face/detector.h"

// Drops faces whose half-width is below options.minSize or above
// options.maxSize (each where set), keeps the first options.maxFaces (where
// set) and then, with options.biggest, only the one of largest area (the
// first of equals).
void keepFaces(std::vector<DetectedFace>& faces, const DetectorOptions& options);

// Boxes in pixel units whose right and bottom are inclusive (a box of one
// pixel has left == right), as dlib's rectangles are.
struct InclusiveBox {
  long left = 0, top = 0, right = 0, bottom = 0;
};

// Whether two boxes overlap too much to be two faces: their intersection over
// union is above iou, or it covers more than `covered` of either box.
bool boxesOverlap(const InclusiveBox& a, const InclusiveBox& b, double iou, double covered);

// Of boxes in order best first, the indices of those kept: each that
// overlaps none kept before it.
std::vector<std::size_t> suppressOverlaps(const std::vector<InclusiveBox>& boxes, double iou, double covered);
