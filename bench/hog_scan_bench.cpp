// One pyramid level through the hog scan, each form on its own thread-free
// run: dlib's own code (baseline and AVX2 builds) against the wide scan (8
// and 16 lanes). The level: grace_hopper in grey, doubled (1024 x 1200), as
// the detector's first level; and a level five times smaller.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>

#include "face/hog/hog_detector.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_scan.h"
#include "tests/face/hog_test_model.h"
#include "tests/face/png_read.h"

namespace {

const HogModel& model() { return testHogModel(); }

struct Level {
  std::vector<unsigned char> pixels;
  long rows = 0, cols = 0;
};

const Level& level(int shrinks) {
  static std::map<int, Level> levels;
  Level& l = levels[shrinks];
  if (!l.pixels.empty()) return l;
  const Bitmap photo = readPng(std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/grace_hopper.png");
  l.rows = photo.height();
  l.cols = photo.width();
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      const TColor c = photo.pixel(x, y);
      l.pixels.push_back(std::uint8_t((redOf(c) + greenOf(c) + blueOf(c)) / 3));
    }
  hogDoubleGrey(l.pixels, l.rows, l.cols, 1, true);
  for (int i = 0; i < shrinks; ++i) {
    std::vector<unsigned char> out;
    hogShrinkGrey(l.pixels, l.rows, l.cols, out, l.rows, l.cols, true);
    l.pixels = out;
  }
  return l;
}

void count(void* context, int, const HogHit&) { ++*static_cast<long*>(context); }

void scanLevel(benchmark::State& state, void (*scan)(const HogScanJob&)) {
  const Level& l = level(int(state.range(0)));
  std::vector<double> minResponse;
  for (const HogFilter& f : model().filters) minResponse.push_back(f.bias - 0.5);
  long hits = 0;
  HogScanJob job{l.pixels.data(), l.rows, l.cols, l.cols, &model().geometry, &model().filters, minResponse.data(),
                 count, &hits};
  for (auto _ : state) scan(job);
  state.counters["windows"] = double(hits) / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const auto add = [](const char* name, void (*scan)(const HogScanJob&), VectorLevel needs) {
    if (!vectorLevelSupported(needs)) return;
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { scanLevel(s, scan); })
        ->Arg(0)
        ->Arg(5)
        ->Unit(benchmark::kMillisecond);
  };
  add("hog_scan/dlib_baseline", hogScanBaseline, VectorLevel::baseline);
  add("hog_scan/dlib_avx2", hogScanAvx2, VectorLevel::avx2);
  add("hog_scan/wide_avx2", [](const HogScanJob& j) { hogFastScanAvx2(j); }, VectorLevel::avx2);
  add("hog_scan/wide_avx512", [](const HogScanJob& j) { hogFastScanAvx512(j); }, VectorLevel::avx512);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
