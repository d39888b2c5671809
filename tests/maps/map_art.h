#pragma once
// Pictures and map art shared by the map tests.
#include <functional>
#include <string>
#include <vector>

#include "image/bitmap.h"

// A picture whose pixel (x, y) has red channel red(x, y); green and blue are
// set to values that must not matter.
inline Bitmap redPicture(int w, int h, const std::function<int(int, int)>& red) {
  Bitmap img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, rgb(std::uint8_t(red(x, y)), 7, 201));
  return img;
}

// The map as text, '#' black, '.' white, anything else '?'.
inline std::vector<std::string> art(const Bitmap& map) {
  std::vector<std::string> rows;
  for (int y = 0; y < map.height(); ++y) {
    std::string row;
    for (int x = 0; x < map.width(); ++x) {
      const TColor c = map.pixel(x, y);
      row += c == clBlack ? '#' : c == clWhite ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}
