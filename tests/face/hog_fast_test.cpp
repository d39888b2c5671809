// The wide hog scan against dlib's own code built for AVX2: every window of
// every filter, in the same order, with the same response bit for bit, on
// photos, noise and flat grey, of sizes that put the last columns in and
// out of dlib's vector groups, and on crops read through a wider stride.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <tuple>

#include "face/hog/hog_detector.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_scan.h"
#include "tests/face/hog_test_model.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

const HogModel& model() { return testHogModel(); }

using Window = std::tuple<int, long, long, long, long, double>;

void record(void* context, int filter, const HogHit& hit) {
  static_cast<std::vector<Window>*>(context)->emplace_back(filter, hit.left, hit.top, hit.right, hit.bottom,
                                                           hit.response);
}

void ignore(void*, int, const HogHit&) {}

template <typename Scan>
std::vector<Window> windowsOf(Scan scan, const unsigned char* pixels, long rows, long cols, long stride) {
  static const std::vector<double> never(model().filters.size(), 1e9);
  std::vector<Window> windows;
  HogScanJob job{pixels, rows, cols, stride, &model().geometry, &model().filters, never.data(), ignore, &windows,
                 record};
  scan(job);
  return windows;
}

struct Picture {
  std::string name;
  std::vector<unsigned char> pixels;
  long rows, cols, stride;
};

// The photo in grey from (top, left), rows x cols, kept in rows of `stride`.
Picture photoCrop(const Bitmap& photo, long top, long left, long rows, long cols, long stride) {
  Picture p{"photo " + std::to_string(rows) + " x " + std::to_string(cols) + " at " + std::to_string(top) + "," +
                std::to_string(left) + " stride " + std::to_string(stride),
            std::vector<unsigned char>(std::size_t(rows * stride), 0), rows, cols, stride};
  for (long y = 0; y < rows; ++y)
    for (long x = 0; x < cols; ++x) {
      const TColor c = photo.pixel(int(left + x), int(top + y));
      p.pixels[std::size_t(y * stride + x)] = std::uint8_t((redOf(c) + greenOf(c) + blueOf(c)) / 3);
    }
  return p;
}

std::vector<Picture> pictures() {
  const Bitmap grace = readPng(kFaces + "grace_hopper.png");
  const Bitmap grass = readPng(kFaces + "composite_grass.png");
  std::vector<Picture> all = {photoCrop(grace, 0, 0, 600, 512, 512), photoCrop(grass, 0, 0, 512, 512, 512),
                              photoCrop(grace, 37, 11, 331, 279, 300), photoCrop(grace, 100, 90, 81, 95, 95)};
  std::mt19937 random(18);
  for (int i = 0; i < 24; ++i) {
    // Widths over a span of 16: the one-column code takes 1 to 8 columns,
    // and the wide code's last chunk is 16, 8 or cut short.
    const long rows = 80 + long(random() % 250), cols = 100 + i * 7 + long(random() % 3);
    all.push_back(photoCrop(grace, long(random() % 200), long(random() % 150), rows, cols, cols + long(random() % 9)));
  }
  // The smallest levels the pyramid keeps (64 px), and long thin ones: the
  // filter's one-column code alone, features one cell at a time.
  for (const auto& [rows, cols] : {std::pair<long, long>{64, 64}, {72, 240}, {240, 72}})
    all.push_back(photoCrop(grace, 123, 57, rows, cols, cols + 3));
  for (const auto& [rows, cols] : {std::pair<long, long>{203, 187}, {96, 300}}) {
    Picture noise{"noise " + std::to_string(rows) + " x " + std::to_string(cols),
                  std::vector<unsigned char>(std::size_t(rows * cols)), rows, cols, cols};
    for (unsigned char& v : noise.pixels) v = (unsigned char)(random() & 255);
    all.push_back(noise);
    Picture flat{"flat grey", std::vector<unsigned char>(std::size_t(rows * cols), 128), rows, cols, cols};
    all.push_back(flat);
  }
  return all;
}

TEST(HogFastScan, EveryWindowAsDlibsAvx2Code) {
  if (!vectorLevelSupported(VectorLevel::avx2)) GTEST_SKIP() << "no AVX2";
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.name);
    const std::vector<Window> expected = windowsOf(hogScanAvx2, p.pixels.data(), p.rows, p.cols, p.stride);
    ASSERT_FALSE(expected.empty());
    struct Level {
      VectorLevel level;
      bool (*scan)(const HogScanJob&);
    };
    for (const Level& l : {Level{VectorLevel::avx2, hogFastScanAvx2},
                           Level{VectorLevel::avx512, hogFastScanAvx512}}) {
      if (!vectorLevelSupported(l.level)) continue;
      SCOPED_TRACE(vectorLevelName(l.level));
      bool handled = false;
      const std::vector<Window> found = windowsOf([&](const HogScanJob& job) { handled = l.scan(job); },
                                                  p.pixels.data(), p.rows, p.cols, p.stride);
      ASSERT_TRUE(handled);
      ASSERT_EQ(found.size(), expected.size());
      int differ = 0;
      for (std::size_t i = 0; i < found.size(); ++i) differ += found[i] != expected[i];  // bit for bit
      EXPECT_EQ(differ, 0);
      if (differ) {
        for (std::size_t i = 0, shown = 0; i < found.size() && shown < 5; ++i)
          if (found[i] != expected[i]) {
            ++shown;
            ADD_FAILURE() << "window " << i << ": " << std::get<5>(found[i]) << " against "
                          << std::get<5>(expected[i]);
          }
      }
    }
  }
}

TEST(HogFastScan, LeavesFiltersDlibRunsWholeToDlib) {
  // dlib filters whole a filter with more separable terms than a third of
  // its planes times its smaller side: the wide scan declines it.
  HogModel many = model();
  HogFilter& f = many.filters[0];
  for (std::size_t p = 0; p < f.rowTerms.size(); ++p)
    while (f.rowTerms[p].size() < 4) {
      f.rowTerms[p].push_back(std::vector<float>(std::size_t(f.cols), 0.0f));
      f.colTerms[p].push_back(std::vector<float>(std::size_t(f.rows), 0.0f));
    }
  std::vector<unsigned char> grey(200 * 200, 90);
  const std::vector<double> never(many.filters.size(), 1e9);
  std::vector<Window> found;
  HogScanJob job{grey.data(), 200, 200, 200, &many.geometry, &many.filters, never.data(), ignore, &found, record};
  EXPECT_FALSE(hogFastScanAvx2(job));
  EXPECT_TRUE(found.empty());
  job.filters = &model().filters;
  EXPECT_TRUE(hogFastScanAvx2(job));
  EXPECT_FALSE(found.empty());
}

}  // namespace
