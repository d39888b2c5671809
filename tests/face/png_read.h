#pragma once
// A PNG file as a working image, through libpng (the picture loader reads
// bitmaps only). For tests and benchmarks; throws std::runtime_error.
#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/bitmap.h"

inline Bitmap readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error("Cannot read " + path + ": " + image.message);
  image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error("Cannot read " + path + ": " + image.message);
  }
  Bitmap bitmap(int(image.width), int(image.height));
  for (int y = 0; y < bitmap.height(); ++y)
    std::copy_n(pixels.data() + std::size_t(y) * bitmap.rowBytes(), bitmap.rowBytes(), bitmap.row(y));
  return bitmap;
}
