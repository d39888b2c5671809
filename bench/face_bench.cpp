// The face detector on photo-sized pictures: the edge map, the search (fast
// path and the plain reference side by side) and the whole detection run
// (DetectionRun, as the window and the command line run it; the window's own
// share is in window_bench).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "bench/bench_pictures.h"
#include "face/exact/detection_run.h"
#include "face/exact/exact_search_fast.h"
#include "image/parallel.h"
#include "maps/edge_map.h"

// Every allocation is counted, for the peak memory of a detection run.
std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapPeak{0};

void* operator new(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  const std::int64_t now = heapInUse += std::int64_t(malloc_usable_size(p));
  std::int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept {
  if (!p) return;
  heapInUse -= std::int64_t(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

struct Size {
  int width, height;
};
struct Radii {
  int min, max;
};

std::string label(Size size, Radii radii) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "/radii:" +
         std::to_string(radii.min) + "-" + std::to_string(radii.max);
}

void smoothImageRun(benchmark::State& state, Size size) {
  const Bitmap photo = samplePhoto(size.width, size.height);
  for (auto _ : state) benchmark::DoNotOptimize(smoothImage(photo));
}

using Search = std::function<SearchResult(const Bitmap&, std::span<const TOutline>)>;

void searchRun(benchmark::State& state, Size size, Radii radii, const Search& search) {
  const Bitmap map = smoothImage(samplePhoto(size.width, size.height));
  const DetectionRun run(radii.min, radii.max);
  std::int64_t candidates = 0;
  for (auto _ : state) {
    const SearchResult r = search(map, run.outlines());
    candidates = r.candidates;
    benchmark::DoNotOptimize(r);
  }
  state.counters["candidates"] = double(candidates);
}

// The fast search at one vector level on one thread and on every core, and
// the reference beside it.
void registerSearches(Size size, Radii radii) {
  const std::string name = label(size, radii);
  for (VectorLevel level : {VectorLevel::avx512, VectorLevel::avx2, VectorLevel::baseline}) {
    if (!vectorLevelSupported(level)) continue;
    for (int threads : {1, kAllCores}) {
      const std::string threadName = threads == 1 ? "1" : "all";
      benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
          ("searchForHead/" + std::string(vectorLevelName(level)) + "/threads:" + threadName + "/" +
           name).c_str(),
          searchRun, size, radii,
          Search([level, threads](const Bitmap& map, std::span<const TOutline> table) {
            return searchFast(map, table, {}, threads, level);
          }))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      // On every core the CPU column is that of the whole process (all threads).
      if (threads != 1) registered->MeasureProcessCPUTime();
    }
  }
  benchmark::RegisterBenchmark(
      ("searchReference/" + name).c_str(),
      searchRun, size, radii,
      Search([](const Bitmap& map, std::span<const TOutline> table) {
        return searchReference(map, table);
      }))
      ->Unit(benchmark::kMillisecond)
      ->Iterations(size.width > 1000 ? 1 : 2);
}

// The longest time between two hook calls (and before the first), which
// bounds how long the window goes without pumping its messages.
void hookGapRun(benchmark::State& state, Size size, Radii radii) {
  const Bitmap map = smoothImage(samplePhoto(size.width, size.height));
  const DetectionRun run(radii.min, radii.max);
  double longest = 0;
  double first = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    auto last = std::chrono::steady_clock::now();
    bool started = false;
    searchForHead(map, run.outlines(), [&](const SearchProgress&) {
      const auto now = std::chrono::steady_clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last).count();
      (started ? longest : first) = std::max(started ? longest : first, gap);
      started = true;
      last = now;
      ++calls;
      return true;
    });
  }
  state.counters["first_call_ms"] = first;
  state.counters["longest_gap_ms"] = longest;
  state.counters["hook_calls"] = double(calls) / double(state.iterations());
}

// Building a run's outline table, which every run pays before its edge map.
void outlineTableRun(benchmark::State& state, Radii radii) {
  for (auto _ : state) benchmark::DoNotOptimize(DetectionRun(radii.min, radii.max).outlines().data());
}

// Heap in use by the whole run (source picture included) at its peak, as a
// multiple of the picture's 24-bit size.
void detectionRunRun(benchmark::State& state, Size size, Radii radii, int threads) {
  const Bitmap photo = samplePhoto(size.width, size.height);
  double peak = 0;
  Bitmap src, map;
  for (auto _ : state) {
    state.PauseTiming();
    // The last round's pictures are freed and the source copied outside the timing.
    src = Bitmap();
    map = Bitmap();
    const std::int64_t before = heapInUse.load();
    src = photo;
    heapPeak.store(heapInUse.load());
    state.ResumeTiming();
    DetectionRun run(radii.min, radii.max);
    benchmark::DoNotOptimize(run.run(src, map, {}, threads));
    peak = double(heapPeak.load() - before);
  }
  state.counters["peak_heap_x_picture"] = peak / (3.0 * size.width * size.height);
}

void registerAll() {
  const Size sizes[] = {{640, 480}, {1600, 1200}};
  const Radii ranges[] = {{16, 25}, {16, 40}};
  for (Size size : sizes) {
    benchmark::RegisterBenchmark(
        ("smoothImage/" + std::to_string(size.width) + "x" + std::to_string(size.height)).c_str(),
        smoothImageRun, size)
        ->Unit(benchmark::kMillisecond);
  }
  for (Radii radii : ranges)
    benchmark::RegisterBenchmark(
        ("DetectionRun/outlines/radii:" + std::to_string(radii.min) + "-" + std::to_string(radii.max))
            .c_str(),
        outlineTableRun, radii)
        ->Unit(benchmark::kMicrosecond);
  for (Size size : sizes)
    for (Radii radii : ranges) {
      const std::string name = label(size, radii);
      registerSearches(size, radii);
      for (int threads : {1, kAllCores})
        benchmark::RegisterBenchmark(
            ("DetectionRun/threads:" + std::string(threads == 1 ? "1/" : "all/") + name).c_str(),
            detectionRunRun, size, radii, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
  benchmark::RegisterBenchmark("searchForHead/hook_gaps/4000x3000/radii:16-40", hookGapRun,
                               Size{4000, 3000}, Radii{16, 40})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2);
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
