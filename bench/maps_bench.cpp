// The black-and-white maps on photo-sized pictures.
#include <benchmark/benchmark.h>

#include "bench/bench_pictures.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"

namespace {

// Third argument: threads.
void BM_smoothImage(benchmark::State& state) {
  const Bitmap photo = samplePhoto(int(state.range(0)), int(state.range(1)));
  const int threads = int(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(smoothImage(photo, threads));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_smoothImageReference(benchmark::State& state) {
  const Bitmap photo = samplePhoto(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(smoothImageReference(photo));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_trans_BW(benchmark::State& state) {
  const Bitmap photo = samplePhoto(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(trans_BW(photo));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

}  // namespace

BENCHMARK(BM_smoothImage)
    ->Args({640, 480, 1})
    ->Args({640, 480, 2})
    ->Args({1600, 1200, 1})
    ->Args({1600, 1200, 2})
    ->ArgNames({"w", "h", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_smoothImageReference)->Args({1600, 1200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trans_BW)->Args({640, 480})->Args({1600, 1200})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
