// The hog detector's skin gate: a crop's windows score exactly as the whole
// level's, a grey picture (or a grey one with coloured marks) is scanned as
// without the gate, a colour photo gives the same faces, and the gate's HSV
// verdict is the skin rule's own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "face/registry.h"
#include "face/hog/hog_detector.h"
#include "face/hog/hog_gate.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_scan.h"
#include "tests/face/hog_test_model.h"
#include "skin/skin.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

const HogModel& model() { return testHogModel(); }

// Every window's response, by filter and box corner.
using Responses = std::map<std::tuple<int, long, long>, double>;

void record(void* context, int filter, const HogHit& hit) {
  (*static_cast<Responses*>(context))[{filter, hit.left, hit.top}] = hit.response;
}

void ignore(void*, int, const HogHit&) {}

TEST(HogGate, ACropsWindowsScoreAsTheWholeLevels) {
  // Grey levels of odd sizes (cell counts rounded up and down); windows
  // boxed in the corners, along each edge, near the right edge but outside
  // the filter's last vector group, and everywhere. Every vector level.
  const Bitmap photo = readPng(kFaces + "grace_hopper.png");
  const HogGeometry& g = model().geometry;
  std::vector<double> never(model().filters.size(), 1e9);
  for (auto [rows, cols] : {std::pair<long, long>{597, 509}, {451, 500}, {300, 203}}) {
    std::vector<unsigned char> grey(std::size_t(rows * cols));
    for (long y = 0; y < rows; ++y)
      for (long x = 0; x < cols; ++x) {
        const TColor c = photo.pixel(int(x), int(y));
        grey[std::size_t(y * cols + x)] = std::uint8_t((redOf(c) * 3 + greenOf(c) * 5 + blueOf(c) * 2) / 10);
      }
    const long cellsRows = long(float(rows) / float(g.cellSize) + 0.5f);
    const long cellsCols = long(float(cols) / float(g.cellSize) + 0.5f);
    const long gateRows = cellsRows - 2 + g.rowsPadding - 1, gateCols = cellsCols - 2 + g.colsPadding - 1;
    const long top = g.rowsPadding / 2, bottom = gateRows - (g.rowsPadding - 1) / 2 - 1;
    const long left = g.colsPadding / 2, right = gateCols - (g.colsPadding - 1) / 2 - 1;
    const std::vector<unsigned char> open(std::size_t(gateRows * gateCols), 1);
    // dlib's code at each vector level, and the wide scan at its two.
    struct Scan {
      VectorLevel level;
      const char* name;
      void (*scan)(const HogScanJob&);
    };
    for (const Scan& form : {Scan{VectorLevel::baseline, "dlib baseline", hogScanBaseline},
                             Scan{VectorLevel::avx2, "dlib avx2", hogScanAvx2},
                             Scan{VectorLevel::avx512, "dlib avx512", hogScanAvx512},
                             Scan{VectorLevel::avx2, "wide avx2", [](const HogScanJob& j) { hogFastScanAvx2(j); }},
                             Scan{VectorLevel::avx512, "wide avx512",
                                  [](const HogScanJob& j) { hogFastScanAvx512(j); }}}) {
      const VectorLevel level = form.level;
      if (!vectorLevelSupported(level)) continue;
      const auto scan = form.scan;
      Responses whole;
      HogScanJob job{grey.data(), rows, cols, cols, &g, &model().filters, never.data(), ignore, &whole, record};
      scan(job);
      struct Box {
        const char* name;
        long r0, r1, c0, c1;
      };
      for (const Box& b : {Box{"top left", top, top + 3, left, left + 4}, Box{"inside", 12, 17, 13, 21},
                           Box{"right edge", 12, 20, right - 3, right}, Box{"bottom right", bottom - 2, bottom, right - 9, right},
                           Box{"near the right edge", 9, 14, right - 12, right - 9},
                           Box{"bottom edge", bottom - 1, bottom, left + 7, left + 19},
                           Box{"everywhere", top, bottom, left, right}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + ", " + form.name + ", " + b.name);
        const HogCrop crop = hogCropFor(b.r0, b.r1, b.c0, b.c1, rows, cols, g);
        EXPECT_EQ(crop.top, crop.cellTop * g.cellSize);
        EXPECT_EQ(crop.left, crop.cellLeft * g.cellSize);
        Responses part;
        HogScanJob cropJob = job;
        cropJob.pixels = grey.data() + crop.top * cols + crop.left;
        cropJob.rows = crop.rows;
        cropJob.cols = crop.cols;
        cropJob.context = &part;
        cropJob.window = nullptr;
        cropJob.emit = record;
        std::vector<double> all(model().filters.size(), -1e9);
        cropJob.minResponse = all.data();
        cropJob.gate = open.data();
        cropJob.gateRows = gateRows;
        cropJob.gateCols = gateCols;
        cropJob.gateTop = b.r0, cropJob.gateBottom = b.r1, cropJob.gateLeft = b.c0, cropJob.gateRight = b.c1;
        cropJob.cellTop = crop.cellTop;
        cropJob.cellLeft = crop.cellLeft;
        scan(cropJob);
        ASSERT_EQ(part.size(), std::size_t((b.r1 - b.r0 + 1) * (b.c1 - b.c0 + 1)) * model().filters.size());
        int differ = 0;
        for (const auto& [key, response] : part) {
          const auto w = whole.find(key);
          ASSERT_NE(w, whole.end());
          differ += w->second != response;  // bit for bit
        }
        EXPECT_EQ(differ, 0);
      }
    }
  }
}

Bitmap greyWithMarks(const Bitmap& src) {
  // The photo in grey, with a tenth of it painted in strong colours: red,
  // green and blue stripes across the top.
  Bitmap out(src.width(), src.height());
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      const TColor c = src.pixel(x, y);
      const auto v = std::uint8_t((redOf(c) + greenOf(c) + blueOf(c)) / 3);
      out.setPixel(x, y, rgb(v, v, v));
    }
  for (int y = 0; y < src.height() / 10; ++y)
    for (int x = 0; x < src.width(); ++x)
      out.setPixel(x, y, (x / 20) % 3 == 0 ? rgb(220, 30, 30) : (x / 20) % 3 == 1 ? rgb(30, 200, 40) : rgb(40, 40, 230));
  return out;
}

std::vector<std::tuple<int, int, int, int, double>> facesOf(const DetectorResult& r) {
  std::vector<std::tuple<int, int, int, int, double>> faces;
  for (const DetectedFace& f : r.faces) faces.emplace_back(f.box.left, f.box.top, f.box.width, f.box.height, f.score);
  return faces;
}

TEST(HogGate, StandsAsideOnGreyPictures) {
  const Bitmap grace = readPng(kFaces + "grace_hopper.png");
  const Bitmap marked = greyWithMarks(grace);
  const Bitmap camera = readPng(kFaces + "camera.png");
  EXPECT_EQ(hogColouredShare(camera), 0);
  EXPECT_LT(hogColouredShare(marked), kHogColouredShare);
  EXPECT_GE(hogColouredShare(grace), kHogColouredShare);
  DetectorOptions gated, ungated;
  ungated.values.set("no-skin-gate", "true");
  // A lowered threshold: many weak windows, so any window skipped shows.
  gated.values.set("threshold", "-0.8");
  ungated.values.set("threshold", "-0.8");
  for (const Bitmap* picture : {&marked, &camera}) {
    const DetectorResult withGate = makeDetector("hog", gated)->detect(*picture);
    EXPECT_FALSE(withGate.faces.empty());
    EXPECT_EQ(facesOf(withGate), facesOf(makeDetector("hog", ungated)->detect(*picture)));
  }
  // The marked picture's face is the grey one.
  EXPECT_FALSE(makeDetector("hog", DetectorOptions{})->detect(marked).faces.empty());
}

TEST(HogGate, StandsAsideOnColourPicturesWithoutSkin) {
  // Grace Hopper's photo in grey, then tinted blue as an old print: in colour
  // everywhere, but no skin anywhere. The gate must not cost her face.
  const Bitmap grace = readPng(kFaces + "grace_hopper.png");
  Bitmap tinted(grace.width(), grace.height());
  for (int y = 0; y < grace.height(); ++y)
    for (int x = 0; x < grace.width(); ++x) {
      const TColor c = grace.pixel(x, y);
      const int v = (redOf(c) + greenOf(c) + blueOf(c)) / 3;
      tinted.setPixel(x, y, rgb(std::uint8_t(v * 5 / 10), std::uint8_t(v * 7 / 10), std::uint8_t(v)));
    }
  ASSERT_GE(hogColouredShare(tinted), kHogColouredShare);
  EXPECT_FALSE(SkinIntegral(tinted, kHogSkinRule).anyBoxReaches(40, kHogSkinShare));
  EXPECT_TRUE(SkinIntegral(grace, kHogSkinRule).anyBoxReaches(40, kHogSkinShare));
  DetectorOptions ungated;
  ungated.values.set("no-skin-gate", "true");
  const DetectorResult gated = makeDetector("hog", DetectorOptions{})->detect(tinted);
  EXPECT_FALSE(gated.faces.empty());
  EXPECT_EQ(facesOf(gated), facesOf(makeDetector("hog", ungated)->detect(tinted)));
}

TEST(HogGate, FindsTheSameFacesOnColourPhotos) {
  // Every face the ungated scan finds with a confidence of a real face is
  // found gated, with the same box and score; what the gate drops are weak
  // windows with no skin (the astronaut's suit).
  DetectorOptions ungated;
  ungated.values.set("no-skin-gate", "true");
  for (const char* name : {"grace_hopper", "composite_coffee", "astronaut", "coffee"}) {
    SCOPED_TRACE(name);
    const Bitmap picture = readPng(kFaces + name + ".png");
    ASSERT_GE(hogColouredShare(picture), kHogColouredShare);
    auto expected = facesOf(makeDetector("hog", ungated)->detect(picture));
    std::erase_if(expected, [](const auto& f) { return std::get<4>(f) < 0.5; });
    EXPECT_EQ(facesOf(makeDetector("hog", DetectorOptions{})->detect(picture)), expected);
  }
  const Bitmap astronaut = readPng(kFaces + "astronaut.png");
  EXPECT_EQ(makeDetector("hog", ungated)->detect(astronaut).faces.size(), 2u);
  EXPECT_EQ(makeDetector("hog", DetectorOptions{})->detect(astronaut).faces.size(), 1u);
}

TEST(HogGate, SameFacesForAnyThreadCount) {
  const Bitmap picture = readPng(kFaces + "composite_coffee.png");
  DetectorOptions options;
  options.values.set("threshold", "-1.2");
  options.threads = 1;
  const auto expected = facesOf(makeDetector("hog", options)->detect(picture));
  ASSERT_GT(expected.size(), 3u);
  for (int threads : {2, 3}) {
    options.threads = threads;
    EXPECT_EQ(facesOf(makeDetector("hog", options)->detect(picture)), expected) << threads << " threads";
  }
}

TEST(HogGate, HsvVerdictIsTheSkinRulesForEveryColour) {
  long differ = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b)
        differ += hogSkinHsv(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)) !=
                  isSkinHsvReference(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
  EXPECT_EQ(differ, 0);
}

TEST(HogGate, SkinSharesOfBoxes) {
  // A 10 x 10 picture, skin (a Caucasian skin tone) in its left 4 columns.
  Bitmap picture(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.setPixel(x, y, x < 4 ? rgb(224, 172, 140) : rgb(40, 90, 200));
  ASSERT_TRUE(isSkinHsvReference(224, 172, 140));
  const SkinIntegral skin(picture, HogSkinRule::hsv);
  EXPECT_DOUBLE_EQ(skin.share(0, 0, 10, 10), 0.4);
  EXPECT_DOUBLE_EQ(skin.share(0, 0, 4, 10), 1.0);
  EXPECT_DOUBLE_EQ(skin.share(2, 3, 6, 5), 0.5);
  EXPECT_DOUBLE_EQ(skin.share(-5, -5, 2, 20), 1.0);  // clipped to the picture
  EXPECT_EQ(skin.share(20, 0, 30, 10), 0);           // outside it
}

}  // namespace
