#pragma once
// A detector's landmarks drawn on a picture: what find --landmarks writes and
// the window shows over each face.
#include <vector>

#include "face/detector.h"
#include "image/bitmap.h"

constexpr TColor kLandmarkGreen = rgb(0, 255, 0);

// Each face's landmarks as a cross five pixels wide, green unless told,
// `shift` pixels right and down of the point (the window's edge-map view
// draws at -3). Points that are not finite or far outside the picture are
// left out.
void drawLandmarks(Bitmap& picture, const std::vector<DetectedFace>& faces, int shift = 0,
                   TColor colour = kLandmarkGreen);
