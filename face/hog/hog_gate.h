#pragma once
// The hog detector's skin gate: on a picture with colour, a window is scanned
// only when enough of the picture under it is skin, and each pyramid level's
// HOG features are computed only on crops around the groups of windows kept.
// A crop is cell-aligned with enough margin that every kept window's score
// equals the one a scan of the whole level gives, bit for bit (the tests hold
// it to that): dlib's feature and filter code takes another arithmetic path
// near an image's right edge, so the margins and the crop's width keep those
// columns out of the windows read (hogCropFor).
#include <cstdint>
#include <string>
#include <vector>

#include "face/hog/hog_scan.h"
#include "image/bitmap.h"

// A picture is "in colour" for the gate when at least this share of its
// pixels has a colour (largest minus smallest channel at least
// kHogColouredChroma); below it (grey photos, grey paintings with coloured
// marks) the gate stands aside and every window is scanned. Measured
// (bench/hog_gate_stats): the face set's colour photos have 0.43 to 0.97 of
// their pixels in colour, its grey composite 0.06; a grey photo with colour
// painted over part of it loses its face to the gate once the paint passes
// this share, and keeps it below.
constexpr int kHogColouredChroma = 24;
constexpr double kHogColouredShare = 1.0 / 3;
// The skin rules the gate can count with (skin/skin.h), and the one it does.
enum class HogSkinRule { crcb, hsv };
constexpr HogSkinRule kHogSkinRule = HogSkinRule::hsv;
// A window is scanned when at least this share of the picture under it is
// skin by the HSV rule: every face hog finds on the face set and on Grace
// Hopper's photo scaled 50-150 % and cropped has 0.59 or more under its box
// (by the CrCb rule 0.66, but that rule takes most of a cat, a table or a
// motorcycle for skin, and so lets through two to three times the windows).
constexpr double kHogSkinShare = 0.3;

// The HSV skin rule's verdict (isSkinHsvReference's, for every colour) with
// neither tables to build first (isSkinHsv's take 20 ms, more than the gate
// saves on a small picture) nor an arc cosine but near the hue's bound.
bool hogSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The share of the picture's pixels with a colour, as the gate measures it.
double hogColouredShare(const Bitmap& picture);

// Skin counts of a picture, summed for fast shares of any box.
class SkinIntegral {
 public:
  SkinIntegral(const Bitmap& picture, HogSkinRule rule);
  // The share of skin pixels in the box [left, right) x [top, bottom), clipped
  // to the picture; 0 for a box outside it.
  double share(long left, long top, long right, long bottom) const;
  // Whether some side x side box (tried every quarter side) holds at least
  // `least` skin.
  bool anyBoxReaches(long side, double least) const;

 private:
  long width_ = 0, height_ = 0;
  std::vector<std::uint32_t> sums_;  // (width + 1) x (height + 1)
};

// The part of a pyramid level whose HOG features the scan computes: pixel
// rows [top, top + rows) and columns [left, left + cols), top and left on a
// cell boundary (cellTop, cellLeft in cells).
struct HogCrop {
  long top = 0, left = 0, rows = 0, cols = 0;
  long cellTop = 0, cellLeft = 0;
};

// The crop of a level of levelRows x levelCols pixels that holds, exactly,
// the windows centred at feature positions [r0, r1] x [c0, c1] (in the
// whole level's filter output, as HogScanJob's gate counts them).
HogCrop hogCropFor(long r0, long r1, long c0, long c1, long levelRows, long levelCols, const HogGeometry& geometry);
