#pragma once
// The hog model the build wrote (share/ovalface/hog_frontal_face.dat), read
// once, for the tests and benchmarks that drive the scan directly.
#include <fstream>
#include <iterator>
#include <string>

#include "face/hog/hog_detector.h"
#include "face/hog/hog_model.h"

inline const HogModel& testHogModel() {
  static const HogModel m = [] {
    std::ifstream in(hogModelPath(), std::ios::binary);
    return hogModelFromBytes(std::string{std::istreambuf_iterator<char>(in), {}});
  }();
  return m;
}
