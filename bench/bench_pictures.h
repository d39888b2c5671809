#pragma once
// Photo-sized test pictures for the benchmarks: the sample astronaut scaled
// (nearest neighbour) to the size asked for.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/bmp.h"

inline Bitmap samplePhoto(int width, int height) {
  std::ifstream file(std::string(OVALFACE_SOURCE_DIR) + "/samples/astronaut_512x512.bmp",
                     std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const Bitmap sample = decodeBmp(bytes);
  Bitmap photo(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      photo.setPixel(x, y, sample.pixel(int(std::int64_t(x) * sample.width() / width),
                                        int(std::int64_t(y) * sample.height() / height)));
  return photo;
}
