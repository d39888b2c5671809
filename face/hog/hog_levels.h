#pragma once
// The pyramid and its levels' scans on the thread pool (image/parallel.h):
// the calling thread builds the smaller levels while the others scan the
// larger ones, largest first, whichever thread is free, each level's windows
// kept apart, so the result does not depend on the thread count.
#include <functional>
#include <memory>
#include <vector>

#include <dlib/array2d.h>

#include "face/hog/hog_gate.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_windows.h"

using HogScanFunction = void (*)(const HogScanJob&);

struct PyramidScan {
  const HogModel* model = nullptr;
  HogScanFunction scan = nullptr;
  double threshold = 0;  // added to each filter's bias
  bool wantScores = false;
  bool wideResize = false;
  int threads = 1;
  int doublings = 0;  // of the picture, for the skin gate
  // The skin gate's counts, or null for none; worked out by the second
  // thread (the caller, when it has none) while the caller builds the pyramid.
  std::function<std::unique_ptr<SkinIntegral>()> skin;
  // Asked on the calling thread between levels, and while it waits for the
  // other workers' levels, with the share of the pyramid's pixels scanned;
  // false stops the run.
  std::function<bool(double done)> goOn;
};

struct PyramidHits {
  std::vector<LevelHits> levels;
  bool stopped = false;
};

// The pyramid of `grey` (its first level), as dlib's scan_fhog_pyramid
// builds it, and each level's windows.
PyramidHits hogScanPyramid(dlib::array2d<unsigned char> grey, const PyramidScan& how);
