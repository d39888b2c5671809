// The trained detectors behind the detector interface: hog finds a face photo
// at any scale and crop, the same boxes for any thread count and vector
// level (and the same as dlib's own object_detector), haar finds the face, and
// bad choices give messages a user can act on.
#include <gtest/gtest.h>
#include <algorithm>

#include <random>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/object_detector.h>
#include <dlib/image_processing/scan_fhog_pyramid.h>
#include <dlib/image_transforms/interpolation.h>
#include <fstream>

#include "face/box_ellipse.h"
#include "face/registry.h"
#include "eval/fddb.h"
#include "face/haar/haar_detector.h"
#include "face/hog/hog_detector.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_model_dlib.h"
#include "image/user_error.h"
#include "tests/support/support.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

// Grace Hopper's face as bench/faces/annotations.txt has it.
const TEllipse kGrace = uprightEllipse(265, 232, 86, 92);

const Bitmap& grace() {
  static const Bitmap picture = readPng(kFaces + "grace_hopper.png");
  return picture;
}

// Nearest-neighbour scaling of a crop: the part from (left, top) of the given
// size, scaled by `percent`.
Bitmap scaledCrop(const Bitmap& src, int left, int top, int width, int height, int percent) {
  Bitmap out(width * percent / 100, height * percent / 100);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      out.setPixel(x, y, src.pixel(left + x * 100 / percent, top + y * 100 / percent));
  return out;
}

// dlib's own detector, its model decoded from the text in dlib's header (the
// reference the model file and every scan are held to), once per test program.
dlib::frontal_face_detector& dlibsDetector() {
  static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  return detector;
}

std::vector<std::tuple<int, int, int, int>> boxesOf(const DetectorResult& r) {
  std::vector<std::tuple<int, int, int, int>> boxes;
  for (const DetectedFace& f : r.faces) boxes.emplace_back(f.box.left, f.box.top, f.box.width, f.box.height);
  return boxes;
}

// dlib's detections were made on the doubled picture: halved, they must be
// the detector's boxes, with the same confidences, in the same order.
void expectDlibsFaces(const DetectorResult& found, const std::vector<dlib::rect_detection>& expected) {
  ASSERT_EQ(found.faces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const dlib::rectangle r = dlib::pyramid_down<2>().rect_down(expected[i].rect);
    EXPECT_EQ(found.faces[i].box.left, r.left());
    EXPECT_EQ(found.faces[i].box.top, r.top());
    EXPECT_EQ(found.faces[i].box.width, long(r.width()));
    EXPECT_EQ(found.faces[i].box.height, long(r.height()));
    EXPECT_DOUBLE_EQ(found.faces[i].score, expected[i].detection_confidence);
  }
}

TEST(HogDetector, FindsTheFaceAtEveryScaleAndCrop) {
  auto hog = makeDetector("hog", DetectorOptions{});
  const Bitmap& src = grace();
  for (int percent : {50, 65, 75, 85, 100, 110, 125, 150})
    for (int crop : {0, 3, 5, 8}) {
      SCOPED_TRACE("scale " + std::to_string(percent) + "%, crop " + std::to_string(crop) + " px");
      const Bitmap picture = scaledCrop(src, crop, crop, src.width() - 2 * crop, src.height() - crop, percent);
      const DetectorResult r = hog->detect(picture);
      ASSERT_FALSE(r.faces.empty());
      // The best face is Grace Hopper's, by FDDB's rule, wherever it now lies.
      const double s = percent / 100.0;
      const TEllipse expected = uprightEllipse((kGrace.cx - crop) * s, (kGrace.cy - crop) * s, kGrace.minor * s,
                                               kGrace.major * s);
      const DetectedFace& f = r.faces[0];
      EXPECT_GT(ellipseOverlap(uprightEllipse(f.x, f.y, f.radius, f.height), expected), 0.5);
    }
}

TEST(HogDetector, SameBoxesAsDlibsOwnDetector) {
  // dlib's object_detector on the doubled grey picture, its model decoded
  // from dlib's header; the detector's boxes halved back must be the same.
  dlib::frontal_face_detector& reference = dlibsDetector();
  for (const char* name : {"composite_coffee", "astronaut"}) {
    SCOPED_TRACE(name);
    const Bitmap picture = readPng(kFaces + name + ".png");
    dlib::array2d<unsigned char> grey(picture.height(), picture.width());
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const TColor c = picture.pixel(x, y);
        dlib::assign_pixel(grey[y][x], dlib::rgb_pixel(redOf(c), greenOf(c), blueOf(c)));
      }
    dlib::pyramid_up(grey);
    std::vector<dlib::rect_detection> expected;
    reference(grey, expected);
    DetectorOptions everyWindow;
    everyWindow.values.set("no-skin-gate", "true");  // dlib scans every window (the gate's own tests: hog_gate_test)
    const DetectorResult found = makeDetector("hog", everyWindow)->detect(picture);
    expectDlibsFaces(found, expected);
  }
}

TEST(HogDetector, PyramidResizesAsDlibsForAnySize) {
  // The pyramid's own resize (four-wide as dlib's, and eight-wide) against
  // dlib's pyramid_up and pyramid_down<6>, pixel for pixel, on random
  // pictures of odd and even sizes, narrow ones included.
  std::mt19937 random(11);
  for (int i = 0; i < 40; ++i) {
    const long rows = 1 + long(random() % 300), cols = 1 + long(random() % 300);
    SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
    std::vector<unsigned char> pixels(std::size_t(rows * cols));
    for (unsigned char& p : pixels) p = (unsigned char)(random() % 256);
    dlib::array2d<unsigned char> grey(rows, cols);
    for (long r = 0; r < rows; ++r)
      for (long c = 0; c < cols; ++c) grey[r][c] = pixels[std::size_t(r * cols + c)];
    dlib::array2d<unsigned char> down;
    dlib::pyramid_down<6>()(grey, down);
    dlib::array2d<unsigned char> up;
    dlib::assign_image(up, grey);
    dlib::pyramid_up(up);
    const auto same = [](const dlib::array2d<unsigned char>& expected, const std::vector<unsigned char>& got, long r,
                         long c) {
      if (r != expected.nr() || c != expected.nc()) return false;
      for (long y = 0; y < r; ++y)
        for (long x = 0; x < c; ++x)
          if (expected[y][x] != got[std::size_t(y * c + x)]) return false;
      return true;
    };
    for (bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "eight-wide" : "four-wide");
      std::vector<unsigned char> shrunk;
      long shrunkRows = 0, shrunkCols = 0;
      hogShrinkGrey(pixels, rows, cols, shrunk, shrunkRows, shrunkCols, wide);
      EXPECT_TRUE(same(down, shrunk, shrunkRows, shrunkCols));
      for (int threads : {1, 3}) {
        std::vector<unsigned char> doubled = pixels;
        long r = rows, c = cols;
        hogDoubleGrey(doubled, r, c, threads, wide);
        EXPECT_TRUE(same(up, doubled, r, c)) << threads << " threads";
      }
    }
  }
}

TEST(HogDetector, DoubledInBandsAsDlibDoublesIt) {
  // The picture is doubled in bands of rows, one per thread: on odd sizes,
  // with a lowered threshold (many weak windows, so any pixel of the doubled
  // picture that differs from dlib's pyramid_up shows), every box and score
  // equals dlib's own detector on dlib's own doubling, for any thread count.
  dlib::frontal_face_detector& reference = dlibsDetector();
  const Bitmap& src = grace();
  struct Case {
    int width, height, percent;
  };
  for (const Case& c : {Case{301, 277, 100}, Case{src.width() - 1, src.height() - 3, 100}, Case{257, 129, 100},
                        Case{src.width(), src.height(), 55}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.percent) + "%");
    const Bitmap picture = scaledCrop(src, 0, 0, c.width, c.height, c.percent);
    dlib::array2d<unsigned char> grey(picture.height(), picture.width());
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const TColor t = picture.pixel(x, y);
        dlib::assign_pixel(grey[y][x], dlib::rgb_pixel(redOf(t), greenOf(t), blueOf(t)));
      }
    dlib::pyramid_up(grey);
    std::vector<dlib::rect_detection> expected;
    reference(grey, expected, -1.5);
    ASSERT_FALSE(expected.empty());
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      DetectorOptions options;
      options.threads = threads;
      options.values.set("threshold", "-1.5");
      options.values.set("no-skin-gate", "true");
      const DetectorResult found = makeHogDetector(options, VectorLevel::baseline)->detect(picture);
      expectDlibsFaces(found, expected);
    }
  }
}

TEST(HogDetector, SameBoxesForAnyThreadCountAndVectorLevel) {
  const Bitmap picture = readPng(kFaces + "composite_grass.png");
  DetectorOptions one;
  one.threads = 1;
  // A lowered threshold keeps many weak windows: ties and order show.
  one.values.set("threshold", "-1.2");
  const DetectorResult baseline = makeHogDetector(one, VectorLevel::baseline)->detect(picture);
  const auto expected = boxesOf(baseline);
  ASSERT_GT(expected.size(), 3u);
  for (VectorLevel level : {VectorLevel::baseline, VectorLevel::avx2, VectorLevel::avx512})
    for (int threads : {1, 2, 3}) {
      if (!vectorLevelSupported(level)) continue;
      SCOPED_TRACE(std::string(vectorLevelName(level)) + ", " + std::to_string(threads) + " threads");
      DetectorOptions options = one;
      options.threads = threads;
      const DetectorResult r = makeHogDetector(options, level)->detect(picture);
      EXPECT_EQ(boxesOf(r), expected);
      // Wider vectors add the filter terms in another order: the scores agree
      // to float rounding, the thread count changes nothing at all.
      for (std::size_t i = 0; i < std::min(r.faces.size(), baseline.faces.size()); ++i) {
        if (level == VectorLevel::baseline)
          EXPECT_EQ(r.faces[i].score, baseline.faces[i].score);
        else
          EXPECT_NEAR(r.faces[i].score, baseline.faces[i].score, 1e-5);
      }
    }
}

TEST(HogDetector, OptionsShapeTheAnswer) {
  const Bitmap picture = readPng(kFaces + "composite_coffee.png");  // faces of 21, 42 and 43 px half-width
  const auto count = [&](DetectorOptions o) { return makeDetector("hog", o)->detect(picture).faces.size(); };
  EXPECT_EQ(count({}), 3u);
  DetectorOptions big;
  big.minSize = 30;
  EXPECT_EQ(count(big), 2u);
  DetectorOptions small;
  small.maxSize = 30;
  EXPECT_EQ(count(small), 1u);
  DetectorOptions two;
  two.maxFaces = 2;
  EXPECT_EQ(count(two), 2u);
  DetectorOptions strict;
  strict.values.set("threshold", "2");
  EXPECT_EQ(count(strict), 0u);
}

TEST(HogDetector, ScorePictureHoldsEachWindowsBestConfidence) {
  DetectorOptions options;
  options.wantScores = true;
  const DetectorResult r = makeDetector("hog", options)->detect(grace());
  ASSERT_EQ(r.scores.width, grace().width());
  ASSERT_EQ(r.scores.height, grace().height());
  ASSERT_EQ(r.faces.size(), 1u);
  const FaceBox& b = r.faces[0].box;
  EXPECT_GE(r.scores.at(b.left + b.width / 2, b.top + b.height / 2), std::lround(r.faces[0].score * 1000) - 1);
  // Far from any face (the top left corner's windows) the response is low.
  EXPECT_LT(r.scores.at(60, 60), 500);
  EXPECT_GE(r.scores.at(60, 60), 0);
  // Without asking, no score picture.
  EXPECT_TRUE(makeDetector("hog", DetectorOptions{})->detect(grace()).scores.best.empty());
}

TEST(HogDetector, AStopAsksForAPartialAnswer) {
  int calls = 0;
  const DetectorResult r =
      makeDetector("hog", DetectorOptions{})->detect(grace(), [&](const DetectorProgress&) { return ++calls < 2; });
  EXPECT_TRUE(r.stopped);
  EXPECT_GE(calls, 2);
}

// Progress follows the work: it never goes back, ends at 1, and the score
// picture's painting (half the work when asked for) reports as it goes, where
// the title used to sit at the last scanned level's share.
TEST(HogDetector, ProgressMovesWithTheWork) {
  for (const bool scores : {false, true}) {
    SCOPED_TRACE(scores ? "with score picture" : "faces only");
    DetectorOptions options;
    options.wantScores = scores;
    std::vector<double> seen;
    const DetectorResult r = makeDetector("hog", options)->detect(grace(), [&](const DetectorProgress& p) {
      seen.push_back(p.fraction);
      return true;
    });
    EXPECT_FALSE(r.stopped);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_DOUBLE_EQ(seen.back(), 1);
    if (scores) {
      // Painting the levels: several reports between half and the end.
      EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](double f) { return f > 0.5 && f < 1; }), 2);
    }
  }
  // On one thread the levels are scanned largest first: the first level done
  // is about 0.31 of the pixels of a pyramid shrinking by 5/6 (counted by
  // levels it was one over their count, and the title sat near the end while the largest
  // level of a big photo took most of the time).
  DetectorOptions one;
  one.threads = 1;
  std::vector<double> seen;
  makeDetector("hog", one)->detect(grace(), [&](const DetectorProgress& p) {
    if (p.fraction > 0) seen.push_back(p.fraction);
    return true;
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_NEAR(seen.front(), 0.31, 0.03);
  // A stop while the score picture is painted still stops the run.
  DetectorOptions options;
  options.wantScores = true;
  const DetectorResult r =
      makeDetector("hog", options)->detect(grace(), [](const DetectorProgress& p) { return p.fraction <= 0.5; });
  EXPECT_TRUE(r.stopped);
}

// Floats compared bit for bit: the stored model must be the very numbers dlib
// builds from its header, so every score stays dlib's to the last bit.
void expectSameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST(HogModelFile, HoldsDlibsDetectorInTheScansForm) {
  std::ifstream in(hogModelPath(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const HogModel stored = hogModelFromBytes(bytes);
  const HogModel dlibs = hogModelFromDlib(dlibsDetector());
  EXPECT_EQ(stored.geometry.cellSize, dlibs.geometry.cellSize);
  EXPECT_EQ(stored.geometry.rowsPadding, dlibs.geometry.rowsPadding);
  EXPECT_EQ(stored.geometry.colsPadding, dlibs.geometry.colsPadding);
  EXPECT_EQ(stored.geometry.boxRows, dlibs.geometry.boxRows);
  EXPECT_EQ(stored.geometry.boxCols, dlibs.geometry.boxCols);
  EXPECT_EQ(stored.overlapIou, dlibs.overlapIou);
  EXPECT_EQ(stored.overlapCovered, dlibs.overlapCovered);
  EXPECT_EQ(stored.minLevelWidth, dlibs.minLevelWidth);
  EXPECT_EQ(stored.minLevelHeight, dlibs.minLevelHeight);
  EXPECT_EQ(stored.maxLevels, dlibs.maxLevels);
  ASSERT_EQ(stored.filters.size(), dlibs.filters.size());
  ASSERT_EQ(stored.filters.size(), 5u);
  for (std::size_t i = 0; i < stored.filters.size(); ++i) {
    const HogFilter& a = stored.filters[i];
    const HogFilter& b = dlibs.filters[i];
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.cols, b.cols);
    EXPECT_EQ(a.bias, b.bias);
    ASSERT_EQ(a.full.size(), b.full.size());
    for (std::size_t p = 0; p < a.full.size(); ++p) {
      expectSameFloats(a.full[p], b.full[p]);
      ASSERT_EQ(a.rowTerms[p].size(), b.rowTerms[p].size());
      for (std::size_t t = 0; t < a.rowTerms[p].size(); ++t) {
        expectSameFloats(a.rowTerms[p][t], b.rowTerms[p][t]);
        expectSameFloats(a.colTerms[p][t], b.colTerms[p][t]);
      }
    }
  }
  // Written back, the same bytes.
  EXPECT_EQ(hogModelBytes(stored), bytes);
}

TEST(HogModelFile, ADamagedFileSaysWhatIsWrong) {
  std::ifstream in(hogModelPath(), std::ios::binary);
  const std::string good{std::istreambuf_iterator<char>(in), {}};
  const auto messageFor = [](const std::string& bytes) {
    try {
      hogModelFromBytes(bytes);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  std::string wide = good;
  const std::size_t cellAt = std::string("ovalface hog model 1\n").size() + 4;
  const std::int32_t hugeCell = 1 << 30;
  std::memcpy(&wide[cellAt], &hugeCell, sizeof hugeCell);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  for (const Case& c : {Case{"empty", "", "it is not an ovalface hog model"},
                        Case{"dlib's own serialisation", "\x01\x02object_detector", "it is not an ovalface hog model"},
                        Case{"cut short", good.substr(0, good.size() / 2), "it is cut short"},
                        Case{"one byte more", good + "x", "it has bytes after the model"},
                        Case{"cell size out of range", wide, "its cell size is out of range"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageFor(c.bytes), c.message);
  }
}

TEST(HaarDetector, FindsTheFaceWithEachFrontalCascade) {
  for (const char* cascade : {"default", "alt2", "lbp"}) {
    SCOPED_TRACE(cascade);
    DetectorOptions options;
    options.values.set("cascade", cascade);
    const DetectorResult r = makeDetector("haar", options)->detect(grace());
    ASSERT_FALSE(r.faces.empty());
    const DetectedFace& f = r.faces[0];
    EXPECT_GT(ellipseOverlap(uprightEllipse(f.x, f.y, f.radius, f.height), kGrace), 0.5);
    EXPECT_GE(f.score, 3);  // the neighbour count, at least the 3 asked for
  }
}

TEST(Detectors, RegistryOrderAndErrors) {
  const std::vector<std::string_view> names = detectorNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "hog");
  EXPECT_EQ(names[1], "haar");
  EXPECT_EQ(names[2], "template");

  EXPECT_EQ(messageOf([] { makeDetector("cnn", {}); }), "Unknown face detector 'cnn': choose hog, haar, template, yunet, blazeface");
  DetectorOptions unknown;
  unknown.values.set("cascade", "eyes");
  EXPECT_EQ(messageOf([&] { makeDetector("haar", unknown); }),
            "cascade must be default, alt, alt2, alt_tree, lbp, lbp_improved or a file, not 'eyes'");
  DetectorOptions notCascade;
  notCascade.values.set("cascade", kFaces + "annotations.txt");
  EXPECT_EQ(messageOf([&] { makeDetector("haar", notCascade); }), "Cannot load the face cascade " + notCascade.values.text("cascade"));
}

TEST(Detectors, TheModelFileComesFromTheEnvironmentOrBesideTheProgram) {
  const std::string beside = hogModelPath();
  EXPECT_NE(beside.find("/ovalface/hog_frontal_face.dat"), std::string::npos);
  ::setenv("OVALFACE_HOG_MODEL", "/nonexistent/hog.dat", 1);
  EXPECT_EQ(messageOf([] { hogModelPath(); }),
            "Cannot find the face model /nonexistent/hog.dat (named by OVALFACE_HOG_MODEL)");
  ::setenv("OVALFACE_HOG_MODEL", (kFaces + "annotations.txt").c_str(), 1);
  EXPECT_EQ(hogModelPath(), kFaces + "annotations.txt");
  ::unsetenv("OVALFACE_HOG_MODEL");
}

}  // namespace
