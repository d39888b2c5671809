#pragma once
// Made-up pictures for the face finder's tests: edge texture without skin, and
// drawn faces (hair, face-coloured ellipse, dark eyes, mouth).
#include <random>

#include "image/bitmap.h"

constexpr TColor kSkin = rgb(205, 150, 120);
// A lilac face: blue above green and Cb 137.7, so neither skin rule accepts it;
// its red channel is as high as skin's, so the red-only edge map sees it alike.
constexpr TColor kLilac = rgb(230, 200, 230);

// Grey speckle of random squares: edges everywhere, no skin.
inline Bitmap texture(int w, int h, unsigned seed) {
  Bitmap b(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(60, 200);
  for (int y = 0; y < h; y += 6)
    for (int x = 0; x < w; x += 6) {
      const auto v = std::uint8_t(level(rng));
      for (int dy = 0; dy < 6 && y + dy < h; ++dy)
        for (int dx = 0; dx < 6 && x + dx < w; ++dx) b.setPixel(x + dx, y + dy, rgb(v, v, v));
    }
  return b;
}

inline void fillEllipse(Bitmap& b, double cx, double cy, double rx, double ry, TColor c) {
  for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; ++y)
    for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; ++x) {
      const double u = (x - cx) / rx, v = (y - cy) / ry;
      if (u * u + v * v <= 1.0) b.setPixel(x, y, c);
    }
}

// A drawn face of half-width a around (cx, cy): dark hair around a face-coloured
// ellipse, two dark eyes, a mouth.
inline void drawFace(Bitmap& b, int cx, int cy, int a, TColor face) {
  const double h = 1.2 * a;
  fillEllipse(b, cx, cy - 0.1 * h, 1.15 * a, 1.2 * h, rgb(50, 35, 25));
  fillEllipse(b, cx, cy, a, h, face);
  for (int side : {-1, 1}) fillEllipse(b, cx + side * 0.42 * a, cy - 0.35 * h, 0.2 * a, 0.1 * h, rgb(40, 30, 30));
  fillEllipse(b, cx, cy + 0.5 * h, 0.35 * a, 0.07 * h, rgb(110, 40, 40));
}

