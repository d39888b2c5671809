// Writes the crafted photos of hostile_photos.h at the sizes that cost the
// most, into a folder, for measuring the readers as a program; with "seeds",
// small ones for the fuzzers' corpora (fuzz/corpus/<format>/):
//   make_hostile_photos DIR [seeds]
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/picture/hostile_photos.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "seeds")) {
    std::fprintf(stderr, "usage: make_hostile_photos DIR [seeds]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s: %zu bytes\n", name, bytes.size());
  };
  if (argc == 3) {
    write("jpeg/many_scans.jpg", manyScansJpeg(64, 64, 120));
    write("jpeg/cut_then_end_marker.jpg", cutJpegWithEndMarker(64, 64));
    write("jpeg/turned_progressive.jpg", turnedProgressiveJpeg(48, 32, 6));
    write("png/text_chunks.png", pngWithTextChunks(3, 1 << 16));
    write("tiff/shared_tiles.tif", tiledTiff(1, 4096, 16, 256, true));
    write("tiff/tile_overhang.tif", tiledTiff(1, 1, 2048, 2048, false));
    write("webp/alpha_lossless.webp", transparentWebp(64, 64, 2));
    return 0;
  }
  write("scans.jpg", manyScansJpeg(8192, 8192, 10000));
  write("cut_end.jpg", cutJpegWithEndMarker(512, 512));
  write("turned.jpg", turnedProgressiveJpeg(16384, 16384, 6));
  write("text.png", pngWithTextChunks(999, (8u << 20) - 65536));
  write("rgba.png", transparentPng(16384, 16384));
  write("shared_tiles.tif", tiledTiff(1, 1 << 28, 16, 1 << 14, true));
  write("huge_tile.tif", tiledTiff(1, 1, 16384, 16384, false));
  write("alpha.webp", transparentWebp(16383, 16383, 2));
  return 0;
}
