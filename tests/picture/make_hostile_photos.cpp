// Writes the crafted photos of hostile_photos.h at the sizes that cost the
// most, into a folder, for measuring the readers as a program:
//   make_hostile_photos DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/picture/hostile_photos.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile_photos DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", name, bytes.size());
  };
  write("scans.jpg", manyScansJpeg(2048, 2048, 10000));
  write("cut_end.jpg", cutJpegWithEndMarker(512, 512));
  write("turned.jpg", turnedProgressiveJpeg(16384, 16384, 6));
  write("text.png", pngWithTextChunks(999, (8u << 20) - 65536));
  write("rgba.png", transparentPng(16384, 16384));
  write("shared_tiles.tif", tiledTiff(1, 1 << 28, 16, 1 << 14, true));
  write("huge_tile.tif", tiledTiff(1, 1, 16384, 16384, false));
  write("alpha.webp", transparentWebp(16383, 16383, 2));
  return 0;
}
