// The black-and-white maps on photo-sized pictures.
#include <benchmark/benchmark.h>

#include "bench/bench_pictures.h"
#include "maps/black_white.h"

namespace {

void BM_smoothImage(benchmark::State& state) {
  const Bitmap photo = samplePhoto(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(smoothImage(photo));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_trans_BW(benchmark::State& state) {
  const Bitmap photo = samplePhoto(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(trans_BW(photo));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

}  // namespace

BENCHMARK(BM_smoothImage)->Args({640, 480})->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trans_BW)->Args({640, 480})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
