// ovalface-eval-regions.so: a face region filled with OpenCV's ellipse drawing,
// so every ROC row comes out as FDDB's own evaluation makes it (see regions.h).
// Opened by fillRegion on first use, so only evaluations load OpenCV.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "eval/regions.h"
#include "image/plugin.h"

namespace {

// Beyond these no picture reaches; values past them (possible only in a
// hand-written file) are pulled in so the conversions below stay defined.
constexpr double kFarCoordinate = 1e7;
constexpr double kLongestAxis = 1e7;

double clampedCoordinate(double v) { return std::clamp(v, -kFarCoordinate, kFarCoordinate); }

RegionMask fill(const TEllipse& e, int pictureWidth, int pictureHeight) {
  RegionMask mask;
  // The evaluation program's conversions, step by step: the centre goes
  // through a float and is rounded, the semi-axes are cut, the angle is
  // turned from radians to degrees as (pi - t) * 180 / pi and drawn at 180 minus that.
  const int cx = cvRound(float(clampedCoordinate(e.cx)));
  const int cy = cvRound(float(clampedCoordinate(e.cy)));
  const int major = int(std::clamp(e.major, 0.0, kLongestAxis));
  const int minor = int(std::clamp(e.minor, 0.0, kLongestAxis));
  const double turned = (M_PI - (std::isfinite(e.angle) ? e.angle : 0.0)) * 180 / M_PI;
  const double degrees = 180 - turned;
  // Only the box around the ellipse is drawn: the drawing is the same at any
  // whole-pixel offset (tests/eval holds it against a whole-picture drawing).
  const long reach = long(std::max(major, minor)) + 2;
  const long left = std::max(0L, long(cx) - reach), top = std::max(0L, long(cy) - reach);
  const long right = std::min(long(pictureWidth), long(cx) + reach + 1);
  const long bottom = std::min(long(pictureHeight), long(cy) + reach + 1);
  if (right <= left || bottom <= top) return mask;
  mask.left = int(left);
  mask.top = int(top);
  mask.width = int(right - left);
  mask.height = int(bottom - top);
  cv::Mat box(mask.height, mask.width, CV_8UC1, cv::Scalar(0));
  cv::ellipse(box, cv::Point(int(cx - left), int(cy - top)), cv::Size(major, minor), degrees, 0, 360,
              cv::Scalar(1), cv::FILLED, cv::LINE_8);
  mask.rowRuns.reserve(std::size_t(mask.height) + 1);
  for (int y = 0; y < mask.height; ++y) {
    mask.rowRuns.push_back(std::uint32_t(mask.runs.size()));
    const std::uint8_t* const row = box.ptr<std::uint8_t>(y);
    const std::uint8_t* const end = row + mask.width;
    for (const std::uint8_t* p = row; p < end;) {
      if (!*p) {
        ++p;
        continue;
      }
      const void* zero = std::memchr(p, 0, std::size_t(end - p));  // a large region's rows are long runs
      const std::uint8_t* const runEnd = zero ? static_cast<const std::uint8_t*>(zero) : end;
      mask.runs.push_back({mask.left + int(p - row), mask.left + int(runEnd - row)});
      mask.area += runEnd - p;
      p = runEnd;
    }
  }
  mask.rowRuns.push_back(std::uint32_t(mask.runs.size()));
  return mask;
}

int fillEntry(const TEllipse* e, int pictureWidth, int pictureHeight, RegionMask* out, std::string* message) {
  return moduleCall([&] { *out = fill(*e, pictureWidth, pictureHeight); }, message);
}

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_region_fill() {
  static constexpr RegionFillTable table{kRegionFillVersion, fillEntry};
  return &table;
}
