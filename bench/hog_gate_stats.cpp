// How the hog detector's skin gate was set (face/hog/hog_gate.h): per picture of
// bench/faces, the share of pixels with colour (the gate stands aside below
// kHogColouredShare); for each face hog finds without the gate, the share of
// skin under its box by each skin rule (the least must stay well above
// kHogSkinShare); and, per rule and share, how much of the picture's
// 40-pixel boxes (the least face the default size finds) the gate would let
// through: the part of the scan left. Then a grey photo with ever more of it
// painted in colour, where the gate stops standing aside.
//
//   hog_gate_stats [PICTURE.png...]   (default: bench/faces and Grace Hopper's
//                                      photo scaled and cropped as the tests do)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "eval/fddb.h"
#include "face/registry.h"
#include "face/hog/hog_gate.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

Bitmap scaledCrop(const Bitmap& src, int crop, int percent) {
  const int width = src.width() - 2 * crop, height = src.height() - crop;
  Bitmap out(width * percent / 100, height * percent / 100);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, src.pixel(crop + x * 100 / percent, crop + y * 100 / percent));
  return out;
}

void report(const std::string& name, const Bitmap& picture, FaceDetector& hog) {
  const SkinIntegral crcb(picture, HogSkinRule::crcb), hsv(picture, HogSkinRule::hsv);
  std::printf("%s: coloured %.3f", name.c_str(), hogColouredShare(picture));
  for (const DetectedFace& f : hog.detect(picture).faces) {
    const FaceBox& b = f.box;
    const long right = b.left + b.width, bottom = b.top + b.height;
    std::printf("  face %.2f: skin crcb %.3f hsv %.3f", f.score, crcb.share(b.left, b.top, right, bottom),
                hsv.share(b.left, b.top, right, bottom));
  }
  std::printf("\n   boxes open at share");
  for (double share : {0.1, 0.2, 0.3, 0.4}) {
    int total = 0, openCrcb = 0, openHsv = 0;
    for (int y = 0; y + 40 <= picture.height(); y += 4)
      for (int x = 0; x + 40 <= picture.width(); x += 4) {
        ++total;
        openCrcb += crcb.share(x, y, x + 40, y + 40) >= share;
        openHsv += hsv.share(x, y, x + 40, y + 40) >= share;
      }
    std::printf("  %.2f: crcb %.2f hsv %.2f", share, double(openCrcb) / total, double(openHsv) / total);
  }
  std::printf("\n");
}

// Grace Hopper's photo in grey with strong colour painted over its top
// `percent` of rows: where the gate stops standing aside, and whether the
// (grey) face is still found.
void marks(const Bitmap& grace) {
  DetectorOptions ungated;
  ungated.values.set("no-skin-gate", "true");
  auto plain = makeDetector("hog", ungated);
  auto gated = makeDetector("hog", DetectorOptions{});
  std::printf("grey photo with coloured marks over the top rows: coloured share, faces gated / ungated\n");
  for (int percent : {10, 20, 30, 32, 35, 40}) {
    Bitmap out(grace.width(), grace.height());
    for (int y = 0; y < grace.height(); ++y)
      for (int x = 0; x < grace.width(); ++x) {
        const TColor c = grace.pixel(x, y);
        const auto v = std::uint8_t((redOf(c) + greenOf(c) + blueOf(c)) / 3);
        const bool mark = y < grace.height() * percent / 100;
        out.setPixel(x, y, mark ? ((x / 20) % 2 ? rgb(220, 30, 30) : rgb(40, 40, 230)) : rgb(v, v, v));
      }
    std::printf("  %2d%% of rows: coloured %.3f, faces %zu / %zu\n", percent, hogColouredShare(out),
                gated->detect(out).faces.size(), plain->detect(out).faces.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  DetectorOptions options;
  options.values.set("no-skin-gate", "true");
  auto hog = makeDetector("hog", options);
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) report(argv[i], readPng(argv[i]), *hog);
    return 0;
  }
  std::ifstream in(kFaces + "annotations.txt");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  for (const AnnotatedPicture& a : parseFddb(text, "annotations.txt")) report(a.path, readPng(kFaces + a.path + ".png"), *hog);
  const Bitmap grace = readPng(kFaces + "grace_hopper.png");
  marks(grace);
  for (int percent : {50, 65, 75, 85, 100, 110, 125, 150})
    for (int crop : {0, 3, 5, 8})
      report("grace_hopper at " + std::to_string(percent) + "%, crop " + std::to_string(crop), scaledCrop(grace, crop, percent), *hog);
  return 0;
}
