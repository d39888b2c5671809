// Skin detectors on photo-sized pictures: the commands (fast rules, direct row
// access) next to the step-by-step frame with the plain per-pixel rules, plus
// the one-off cost of the HSV tables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/bmp.h"
#include "skin/fast_rules.h"
#include "skin/skin.h"

namespace {

// The sample astronaut scaled (nearest neighbour) to width x height, so the
// colour mix stays that of a real photo.
Bitmap photo(int width, int height) {
  std::ifstream in(OVALFACE_SOURCE_DIR "/samples/astronaut_512x512.bmp", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const Bitmap sample = decodeBmp(bytes);
  Bitmap scaled(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      scaled.setPixel(x, y, sample.pixel(x * sample.width() / width, y * sample.height() / height));
    }
  }
  return scaled;
}

template <class Detect>
void runDetector(benchmark::State& state, Detect detect) {
  const Bitmap src = photo(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(detect(src));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// Third argument: threads (0: every core).
void BM_HsvCommand(benchmark::State& state) {
  const int threads = int(state.range(2));
  runDetector(state, [threads](const Bitmap& src) { return detectSkinHsv(src, threads); });
}
void BM_HsvPlain(benchmark::State& state) { runDetector(state, detectSkinHsvReference); }
void BM_CrCbCommand(benchmark::State& state) {
  const int threads = int(state.range(2));
  runDetector(state, [threads](const Bitmap& src) { return detectSkinCrCb(src, threads); });
}
void BM_CrCbPlain(benchmark::State& state) { runDetector(state, detectSkinCrCbReference); }

void photoSizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
}
void photoSizesAndThreads(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2})
    b->Args({640, 480, threads})->Args({1600, 1200, threads});
  b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_HsvCommand)->Apply(photoSizesAndThreads);
BENCHMARK(BM_HsvPlain)->Apply(photoSizes);
BENCHMARK(BM_CrCbCommand)->Apply(photoSizesAndThreads);
BENCHMARK(BM_CrCbPlain)->Apply(photoSizes);

// Paid once, on the first HSV command of the process.
void BM_HsvTablesBuild(benchmark::State& state) {
  for (auto _ : state) {
    HsvTables tables;
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(BM_HsvTablesBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
