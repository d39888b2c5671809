#include "eval/regions.h"

#include <algorithm>

#include "image/plugin.h"

namespace {

constexpr const char* kModuleName = "ovalface-eval-regions.so";

}  // namespace

bool RegionMask::at(int x, int y) const {
  y -= top;
  if (y < 0 || y >= height) return false;
  for (std::uint32_t r = rowRuns[std::size_t(y)]; r < rowRuns[std::size_t(y) + 1]; ++r)
    if (x >= runs[r].from && x < runs[r].to) return true;
  return false;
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
  const int top = std::max(a.top, b.top), bottom = std::min(a.top + a.height, b.top + b.height);
  long both = 0;
  for (int y = top; y < bottom; ++y) {
    // The two rows' runs side by side, each overlap counted.
    std::uint32_t i = a.rowRuns[std::size_t(y - a.top)], j = b.rowRuns[std::size_t(y - b.top)];
    const std::uint32_t iEnd = a.rowRuns[std::size_t(y - a.top) + 1], jEnd = b.rowRuns[std::size_t(y - b.top) + 1];
    while (i < iEnd && j < jEnd) {
      const RegionMask::Run& p = a.runs[i];
      const RegionMask::Run& q = b.runs[j];
      both += std::max(0, std::min(p.to, q.to) - std::max(p.from, q.from));
      if (p.to < q.to) ++i;
      else ++j;
    }
  }
  const long either = a.area + b.area - both;
  return either > 0 ? double(both) / double(either) : 0.0;
}
