#include "face/hog/hog_gate.h"

#include <algorithm>
#include <cmath>

#include "skin/fast_rules.h"

double hogColouredShare(const Bitmap& picture) {
  if (picture.empty()) return 0;
  std::size_t coloured = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* p = picture.row(y);
    for (int x = 0; x < picture.width(); ++x, p += 3) {
      const int mx = std::max({p[0], p[1], p[2]});
      const int mn = std::min({p[0], p[1], p[2]});
      coloured += mx - mn >= kHogColouredChroma;
    }
  }
  return double(coloured) / (double(picture.width()) * double(picture.height()));
}

bool hogSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The rule's bounds: hue at most 1.388 radians, saturation 0.23 to 0.63,
  // value at least 0.35. Blue above green puts the hue past pi.
  if (b > g) return false;
  const int mx = std::max(r, g), mn = std::min(r, b);
  // Value mx / 255: 89 gives 0.349, 90 gives 0.353.
  if (mx < 90) return false;
  // Saturation (mx - mn) / mx against 23/100 and 63/100: exact in integers,
  // but for a quotient landing on a bound.
  const int delta = mx - mn;
  if (100 * delta == 23 * mx || 100 * delta == 63 * mx) return isSkinHsvReference(r, g, b);
  if (100 * delta < 23 * mx || 100 * delta > 63 * mx) return false;
  // Hue: its cosine against cos(1.388); within a millionth of it, the rule's
  // own arithmetic decides.
  const double a = double(r) - double(g), c = double(r) - double(b);
  const double radicand = a * a - a * c + c * c;
  if (radicand <= 0) return true;  // R = G = B: hue 0 (saturation 0 fails above anyway)
  const double cosine = 0.5 * (a + c) / std::sqrt(radicand);
  static const double kCosHueMax = std::cos(1.388);
  if (cosine > kCosHueMax + 1e-6) return true;
  if (cosine < kCosHueMax - 1e-6) return false;
  return isSkinHsvReference(r, g, b);
}

SkinIntegral::SkinIntegral(const Bitmap& picture, HogSkinRule rule)
    : width_(picture.width()), height_(picture.height()),
      sums_(std::size_t(width_ + 1) * std::size_t(height_ + 1), 0) {
  const bool hsv = rule == HogSkinRule::hsv;
  const std::size_t stride = std::size_t(width_ + 1);
  for (long y = 0; y < height_; ++y) {
    const std::uint8_t* p = picture.row(int(y));
    std::uint32_t run = 0;
    std::uint32_t* above = &sums_[std::size_t(y) * stride];
    std::uint32_t* out = above + stride;
    for (long x = 0; x < width_; ++x, p += 3) {
      // Pixels are stored blue, green, red.
      run += hsv ? hogSkinHsv(p[2], p[1], p[0]) : crcbAccepts(p[2], p[1], p[0]);
      out[x + 1] = above[x + 1] + run;
    }
  }
}

double SkinIntegral::share(long left, long top, long right, long bottom) const {
  left = std::clamp(left, 0L, width_);
  right = std::clamp(right, 0L, width_);
  top = std::clamp(top, 0L, height_);
  bottom = std::clamp(bottom, 0L, height_);
  if (right <= left || bottom <= top) return 0;
  const std::size_t stride = std::size_t(width_ + 1);
  const auto at = [&](long x, long y) { return double(sums_[std::size_t(y) * stride + std::size_t(x)]); };
  const double count = at(right, bottom) - at(left, bottom) - at(right, top) + at(left, top);
  return count / (double(right - left) * double(bottom - top));
}

bool SkinIntegral::anyBoxReaches(long side, double least) const {
  side = std::clamp(side, 1L, std::max(1L, std::min(width_, height_)));
  const long step = std::max(1L, side / 4);
  for (long top = 0; top < height_; top += step)
    for (long left = 0; left < width_; left += step)
      if (share(left, top, left + side, top + side) >= least) return true;
  return false;
}

HogCrop hogCropFor(long r0, long r1, long c0, long c1, long levelRows, long levelCols, const HogGeometry& g) {
  const long cell = g.cellSize;
  // dlib's cell counts for a picture of this size.
  const long cellsRows = long(float(levelRows) / float(cell) + 0.5f);
  const long cellsCols = long(float(levelCols) / float(cell) + 0.5f);
  // A window centred at filter output (r, c) reads the features of rows
  // r - rows/2 .. r - rows/2 + rows - 1 of the padded feature image; less the
  // padding's offset (rows - 1)/2, feature rows of the unpadded image, whose
  // row y is cell y + 1 of the level.
  const long R = g.rowsPadding, C = g.colsPadding;
  const long firstRow = r0 - R / 2 - (R - 1) / 2, lastRow = r1 - R / 2 + R - 1 - (R - 1) / 2;
  const long firstCol = c0 - C / 2 - (C - 1) / 2, lastCol = c1 - C / 2 + C - 1 - (C - 1) / 2;
  HogCrop crop;
  // A crop's first feature row and column miss the pixels above and left of
  // it: one feature of margin (none at the level's edge). Below, the last
  // feature row is short of pixels: one of margin. Right, the feature code's
  // last, unvectorised pixels reach two features in: two of margin.
  crop.cellTop = std::max(0L, firstRow - 1);
  const long cellsDown = lastRow - crop.cellTop + 4;
  // dlib's filters run eight output columns at a time and the last few one
  // by one, in another order of sums. Windows in the whole level's last
  // eight columns: the crop reaches the level's right edge and starts on a
  // multiple of eight cells, so its columns group as the level's do. Any
  // other: the crop's filter output is a whole number of groups wide (or ends
  // with the level's, whose last columns are not among the windows).
  const long lastWindowCol = (cellsCols - 2 + C - 1) - (C - 1) / 2 - 1;
  long cellsAcross;
  if (c1 > lastWindowCol - 8) {
    crop.cellLeft = std::max(0L, firstCol - 1) / 8 * 8;
    cellsAcross = cellsCols - crop.cellLeft;
  } else {
    crop.cellLeft = std::max(0L, firstCol - 1);
    cellsAcross = lastCol - crop.cellLeft + 5;
    cellsAcross = 2 + (cellsAcross - 2 + 7) / 8 * 8;
  }
  crop.top = crop.cellTop * cell;
  crop.left = crop.cellLeft * cell;
  crop.rows = crop.cellTop + cellsDown >= cellsRows ? levelRows - crop.top : cellsDown * cell;
  crop.cols = crop.cellLeft + cellsAcross >= cellsCols ? levelCols - crop.left : cellsAcross * cell;
  return crop;
}
