#include "eval/regions.h"

#include <algorithm>

#include "image/plugin.h"

namespace {

constexpr const char* kModuleName = "ovalface-eval-regions.so";

}  // namespace

bool RegionMask::at(int x, int y) const {
  x -= left;
  y -= top;
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  return inside[std::size_t(y) * std::size_t(width) + std::size_t(x)] != 0;
}

RegionMask fillRegion(const TEllipse& e, int pictureWidth, int pictureHeight) {
  static PluginTable module("region module", kModuleName, "ovalface_region_fill", kRegionFillVersion);
  const RegionFillTable& table = module.table<RegionFillTable>();
  RegionMask mask;
  std::string message;
  rethrowModuleStatus(table.fill(&e, pictureWidth, pictureHeight, &mask, &message), message);
  return mask;
}

double regionOverlap(const RegionMask& a, const RegionMask& b) {
  const int left = std::max(a.left, b.left), right = std::min(a.left + a.width, b.left + b.width);
  const int top = std::max(a.top, b.top), bottom = std::min(a.top + a.height, b.top + b.height);
  long both = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) both += a.at(x, y) && b.at(x, y);
  const long either = a.area + b.area - both;
  return either > 0 ? double(both) / double(either) : 0.0;
}
