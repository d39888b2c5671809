#pragma once
// What find prints and draws for one picture: a JSON line, readable text or
// FDDB's detection output, and the faces drawn on a picture.
#include <string>
#include <vector>

#include "face/detector.h"
#include "image/bitmap.h"

struct FoundFaces {
  std::string file;  // argv's or the list's bytes
  int width = 0;
  int height = 0;
  bool grey = false;  // R = G = B everywhere
  std::string detector;
  std::vector<DetectedFace> faces;  // best first
};

// {"file","width","height","grey","faces":[{"x","y","radius","height","score",
// "box":{"left","top","width","height"},"detector"}...]} and a line end; a face
// with landmarks has "landmarks":[[x,y],...] (tenths of a pixel) before "detector".
std::string facesJson(const FoundFaces& found);
// "face.bmp: no face", or one line per face:
// "face.bmp: face at 100,95, half-width 30, half-height 36, score 667 (template; box 70,59 61 x 73)".
std::string facesText(const FoundFaces& found);
// FDDB's detection output: the path without its extension, the face count,
// then "major_radius minor_radius angle centre_x centre_y score" per face.
// major is the half-height, minor the half-width, angle pi/2: FDDB measures the
// major axis from the x axis, so an upright face's ellipse stands at pi/2.
// Numbers have six decimals, except a score they would not hold exactly: it
// gets every digit it needs, so FDDB's program reads back the very score eval uses.
std::string facesFddb(const FoundFaces& found);

// Each face's ellipse doubled in red (as the window draws faces); with
// `boxes`, each detector box as a one-pixel frame in blue.
void drawFoundFaces(Bitmap& picture, const std::vector<DetectedFace>& faces, bool boxes);

// The face of largest area (half-width times half-height; the better one on a tie).
std::vector<DetectedFace> biggestFace(const std::vector<DetectedFace>& faces);
