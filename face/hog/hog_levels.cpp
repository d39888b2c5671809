#include "face/hog/hog_levels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>

#include <dlib/image_transforms/interpolation.h>

#include "face/hog/hog_level_gate.h"
#include "face/hog/hog_resize.h"
#include "image/parallel.h"

namespace {

// One level's windows: the whole level, or with the skin gate only the crops
// around the windows with skin under them.
void scanLevel(const dlib::array2d<unsigned char>& img, unsigned level, const SkinIntegral* skin,
               const PyramidScan& how, const double* minResponse, LevelHits& h) {
  const HogModel& model = *how.model;
  h.perFilter.resize(model.filters.size());
  h.filters = &model.filters;
  if (!img.size()) return;
  HogScanJob job{&img[0][0], img.nr(), img.nc(), img.width_step(),
                 &model.geometry, &model.filters, minResponse, hogCollectHit, &h,
                 how.wantScores ? hogCollectWindow : nullptr};
  if (!skin) {
    how.scan(job);
    return;
  }
  const LevelGate gate = gateOf(*skin, img.nr(), img.nc(), level, how.doublings, model.geometry);
  job.gate = gate.open.data();
  job.gateRows = gate.rows;
  job.gateCols = gate.cols;
  if (how.wantScores) {
    // The score picture shows every window: the whole level is scanned, and
    // the gate only decides which windows are faces.
    job.gateTop = job.gateLeft = 0;
    job.gateBottom = gate.rows - 1;
    job.gateRight = gate.cols - 1;
    if (!gate.open.empty()) how.scan(job);
    return;
  }
  for (const GateBox& b : gateScanBoxes(gate, img.nr(), img.nc(), model.geometry)) {
    const HogCrop crop = hogCropFor(b.r0, b.r1, b.c0, b.c1, img.nr(), img.nc(), model.geometry);
    job.pixels = &img[crop.top][crop.left];
    job.rows = crop.rows;
    job.cols = crop.cols;
    job.gateTop = b.r0, job.gateBottom = b.r1, job.gateLeft = b.c0, job.gateRight = b.c1;
    job.cellTop = crop.cellTop;
    job.cellLeft = crop.cellLeft;
    how.scan(job);
  }
}

}  // namespace

PyramidHits hogScanPyramid(dlib::array2d<unsigned char> grey, const PyramidScan& how) {
  const HogModel& model = *how.model;
  dlib::pyramid_down<6> pyr;
  unsigned long levels = 0;
  dlib::rectangle rect = dlib::get_rect(grey);
  std::vector<unsigned long> levelPixels;  // the work of a level's scan follows its size
  do {
    levelPixels.push_back(rect.area());
    rect = pyr.rect_down(rect);
    ++levels;
  } while (rect.width() >= model.minLevelWidth && rect.height() >= model.minLevelHeight && levels < model.maxLevels);
  std::vector<dlib::array2d<unsigned char>> pyramid(levels);
  dlib::swap(pyramid[0], grey);

  std::vector<double> minResponse;
  for (const HogFilter& f : model.filters) minResponse.push_back(f.bias + how.threshold);
  PyramidHits result;
  result.levels.resize(levels);

  std::mutex mutex;
  std::condition_variable changed;
  std::unique_ptr<SkinIntegral> skin;
  bool skinReady = false;
  unsigned long ready = 1;  // levels built
  std::atomic<unsigned long> next{0};
  std::atomic<unsigned long> done{0};  // levels scanned
  std::atomic<unsigned long> donePixels{0};
  const double allPixels = double(std::accumulate(levelPixels.begin(), levelPixels.end(), 0UL));
  std::atomic<bool> stop{false};
  const auto stopAll = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
  };
  const auto makeSkin = [&] {
    std::unique_ptr<SkinIntegral> made = how.skin ? how.skin() : nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    skin = std::move(made);
    skinReady = true;
    changed.notify_all();
  };
  const auto goOn = [&] { return !how.goOn || how.goOn(double(donePixels.load()) / allPixels); };
  // Levels taken largest first by whichever worker is free, each once built.
  const auto scanLevels = [&](bool caller) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return skinReady || stop.load(); });
    }
    for (;;) {
      if (stop.load()) return;
      const unsigned long l = next.fetch_add(1);
      if (l >= levels) return;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready > l || stop.load(); });
      }
      if (stop.load()) return;
      scanLevel(pyramid[l], unsigned(l), skin.get(), how, minResponse.data(), result.levels[l]);
      donePixels += levelPixels[l];
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        changed.notify_all();
      }
      if (caller && !goOn()) stopAll();
    }
  };
  const int threads = std::clamp<int>(how.threads, 1, int(levels));
  runWorkers(
      threads,
      [&](int worker, int workers) {
        if (worker == 1 || workers == 1) makeSkin();
        if (worker != 0) return scanLevels(false);
        for (unsigned long l = 1; l < levels && !stop.load(); ++l) {
          hogShrinkLevel(pyramid[l - 1], pyramid[l], how.wideResize);
          {
            std::lock_guard<std::mutex> lock(mutex);
            ready = l + 1;
            changed.notify_all();
          }
          // Asked here too: the other workers may scan every level before
          // this one gets to scan any, and a stop must not wait for them.
          if (!goOn()) stopAll();
        }
        scanLevels(true);
        // Out of levels, the caller reports the others' progress (the large
        // levels, taken first, end last) until they are done or told to stop.
        if (!how.goOn) return;
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop.load() && done.load() < levels) {
          changed.wait_for(lock, std::chrono::milliseconds(20));
          lock.unlock();
          const bool go = goOn();
          lock.lock();
          if (!go) {
            stop = true;
            changed.notify_all();
          }
        }
        // Another worker may have ended the last level after the caller's
        // last report: the whole pyramid scanned is reported too.
        lock.unlock();
        if (!stop.load()) goOn();
      },
      stopAll);
  result.stopped = stop.load();
  return result;
}
