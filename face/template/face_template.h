#pragma once
// The finder's face template: the regions of a face its score reads, as boxes
// around the ellipse's centre in fractions of the half-width a and half-height
// b (y down; the ellipse runs from hairline to chin), and the brightness
// relations between the parts that hold on a face under most lighting.
#include <cstddef>

namespace finder {

enum FaceRegion {
  inner,        // inside the ellipse: skin share, inside edges, symmetry
  ringLeft,     // the ring beside and above the head: skin contrast
  ringRight,
  ringTop,
  eyeBand,      // the band across both eyes and the cheeks below it: eye band term
  cheekBand,
  bandLeftEye,  // the eye band term's eyes and bridge (a little larger than the layout's)
  bandRightEye,
  bandBridge,
  // The parts of the layout term.
  forehead,
  leftEye,
  rightEye,
  bridge,
  nose,
  leftCheek,
  rightCheek,
  mouth,
  chin,
  kFaceRegions
};
constexpr FaceRegion kFirstLayoutPart = forehead;

// x0, y0, x1, y1 of each region, fractions of a and b.
constexpr double kFaceRegionBoxes[kFaceRegions][4] = {
    {-0.7, -0.7, 0.7, 0.7},       // inner
    {-1.5, -1.0, -1.0, 0.5},      // ring left
    {1.0, -1.0, 1.5, 0.5},        // ring right
    {-1.0, -1.4, 1.0, -1.0},      // ring top
    {-0.75, -0.55, 0.75, -0.2},   // eye band
    {-0.75, -0.1, 0.75, 0.25},    // cheek band
    {-0.7, -0.55, -0.2, -0.2},    // eye band: left eye
    {0.2, -0.55, 0.7, -0.2},      // eye band: right eye
    {-0.15, -0.55, 0.15, -0.2},   // eye band: bridge
    {-0.5, -0.85, 0.5, -0.6},     // forehead
    {-0.6, -0.5, -0.2, -0.2},     // left eye
    {0.2, -0.5, 0.6, -0.2},       // right eye
    {-0.12, -0.5, 0.12, -0.2},    // bridge
    {-0.12, -0.1, 0.12, 0.25},    // nose
    {-0.65, 0.0, -0.25, 0.3},     // left cheek
    {0.25, 0.0, 0.65, 0.3},       // right cheek
    {-0.35, 0.4, 0.35, 0.6},      // mouth
    {-0.3, 0.68, 0.3, 0.85},      // chin
};

// Pairs (darker, brighter) of the layout term. Each relation counts by its
// contrast, saturating at kLayoutContrast of the pair's mean brightness.
constexpr FaceRegion kLayoutRelations[][2] = {
    {leftEye, forehead}, {rightEye, forehead}, {leftEye, bridge},    {rightEye, bridge},
    {leftEye, nose},     {rightEye, nose},     {leftEye, leftCheek}, {rightEye, rightCheek},
    {mouth, leftCheek},  {mouth, rightCheek},  {mouth, nose},        {mouth, chin},
};
constexpr double kLayoutContrast = 0.1;

// A box relative to the centre in level pixels: [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The template for one outline: every region rounded once, at least one
// pixel wide and high.
struct FaceTemplate {
  Box regions[kFaceRegions];
  FaceTemplate(int a, int halfHeight);
  const Box& operator[](FaceRegion r) const { return regions[r]; }
};

}  // namespace finder
