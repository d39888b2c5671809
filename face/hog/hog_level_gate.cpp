#include "face/hog/hog_level_gate.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include <dlib/image_processing/scan_fhog_pyramid.h>

namespace {

// Groups of windows this close (in feature cells) are one crop; a crop reads
// about kGateMarginCells of features beyond its windows, across and down
// (the filter's size and the margins of hogCropFor). Both set by the crops'
// total area on the face set.
constexpr long kGateMergeCells = 2;
constexpr long kGateMarginCells = 18;
// More groups than this on a level: one crop around them all (merging them
// pair by pair would cost more than it saves).
constexpr std::size_t kGateMostGroups = 64;
// Crops covering this share of a level or more: the whole level, once.
constexpr double kGateWholeLevelShare = 0.85;

std::vector<GateBox> gateBoxes(const std::vector<unsigned char>& open, long rows, long cols) {
  // Each connected group's bounds (8-neighbours)...
  std::vector<GateBox> boxes;
  std::vector<unsigned char> seen(open.size(), 0);
  std::vector<long> stack;
  for (long start = 0; start < rows * cols; ++start) {
    if (!open[std::size_t(start)] || seen[std::size_t(start)]) continue;
    GateBox b{start / cols, start / cols, start % cols, start % cols};
    seen[std::size_t(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const long at = stack.back();
      stack.pop_back();
      const long r = at / cols, c = at % cols;
      b.r0 = std::min(b.r0, r), b.r1 = std::max(b.r1, r), b.c0 = std::min(b.c0, c), b.c1 = std::max(b.c1, c);
      for (long dr = -1; dr <= 1; ++dr)
        for (long dc = -1; dc <= 1; ++dc) {
          const long nr = r + dr, nc = c + dc;
          if (nr < 0 || nc < 0 || nr >= rows || nc >= cols) continue;
          const std::size_t n = std::size_t(nr * cols + nc);
          if (open[n] && !seen[n]) {
            seen[n] = 1;
            stack.push_back(long(n));
          }
        }
    }
    boxes.push_back(b);
  }
  // ...then merged while a merge costs no more than the two crops apart
  // would (a crop reads about kGateMarginCells of features beyond its
  // windows), and boxes touching within kGateMergeCells always: a picture
  // with skin in specks gives many small groups.
  const auto cost = [](const GateBox& b) {
    return (b.r1 - b.r0 + 1 + kGateMarginCells) * (b.c1 - b.c0 + 1 + kGateMarginCells);
  };
  const auto unite = [](const GateBox& a, const GateBox& b) {
    return GateBox{std::min(a.r0, b.r0), std::max(a.r1, b.r1), std::min(a.c0, b.c0), std::max(a.c1, b.c1)};
  };
  const auto near = [](const GateBox& a, const GateBox& b) {
    return a.r0 <= b.r1 + kGateMergeCells && b.r0 <= a.r1 + kGateMergeCells && a.c0 <= b.c1 + kGateMergeCells &&
           b.c0 <= a.c1 + kGateMergeCells;
  };
  if (boxes.size() > kGateMostGroups) {
    // Skin in specks all over: one crop around them all.
    GateBox all = boxes[0];
    for (const GateBox& b : boxes) all = unite(all, b);
    boxes.assign(1, all);
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const GateBox both = unite(boxes[i], boxes[j]);
        if (near(boxes[i], boxes[j]) || cost(both) <= cost(boxes[i]) + cost(boxes[j])) {
          boxes[i] = both;
          boxes.erase(boxes.begin() + std::ptrdiff_t(j));
          merged = true;
          j = i;  // boxes[i] grew: look at every other again
        }
      }
  }
  // Top to bottom, left to right: the windows come in the same order for
  // any thread count.
  std::sort(boxes.begin(), boxes.end(),
            [](const GateBox& a, const GateBox& b) { return std::tie(a.r0, a.c0) < std::tie(b.r0, b.c0); });
  return boxes;
}

}  // namespace

LevelGate gateOf(const SkinIntegral& skin, long levelRows, long levelCols, unsigned level, int doublings,
                 const HogGeometry& g) {
  LevelGate gate;
  const long cellsRows = long(float(levelRows) / float(g.cellSize) + 0.5f);
  const long cellsCols = long(float(levelCols) / float(g.cellSize) + 0.5f);
  if (cellsRows <= 2 || cellsCols <= 2) return gate;
  gate.rows = cellsRows - 2 + g.rowsPadding - 1;
  gate.cols = cellsCols - 2 + g.colsPadding - 1;
  gate.open.assign(std::size_t(gate.rows * gate.cols), 0);
  // The filter output's valid positions, as dlib's separable filter has them.
  const long firstRow = g.rowsPadding / 2, endRow = gate.rows - (g.rowsPadding - 1) / 2;
  const long firstCol = g.colsPadding / 2, endCol = gate.cols - (g.colsPadding - 1) / 2;
  if (endRow <= firstRow || endCol <= firstCol) return gate;
  // A window's box in the picture: rows and columns map on their own.
  const dlib::default_fhog_feature_extractor fe;
  dlib::pyramid_down<6> pyr;
  const double scale = double(1 << doublings);
  const auto box = [&](long r, long c) {
    const dlib::rectangle inLevel = fe.feats_to_image(dlib::centered_rect(dlib::point(c, r), g.boxCols, g.boxRows),
                                                      g.cellSize, g.rowsPadding, g.colsPadding);
    return pyr.rect_up(inLevel, level);
  };
  std::vector<std::pair<long, long>> across(std::size_t(endCol - firstCol));
  for (long c = firstCol; c < endCol; ++c) {
    const dlib::rectangle b = box(firstRow, c);
    across[std::size_t(c - firstCol)] = {long(std::floor(b.left() / scale)), long(std::ceil((b.right() + 1) / scale))};
  }
  bool any = false;
  for (long r = firstRow; r < endRow; ++r) {
    const dlib::rectangle b = box(r, firstCol);
    const long top = long(std::floor(b.top() / scale)), bottom = long(std::ceil((b.bottom() + 1) / scale));
    for (long c = firstCol; c < endCol; ++c) {
      const auto [left, right] = across[std::size_t(c - firstCol)];
      if (skin.share(left, top, right, bottom) < kHogSkinShare) continue;
      gate.open[std::size_t(r * gate.cols + c)] = 1;
      any = true;
    }
  }
  if (any) gate.boxes = gateBoxes(gate.open, gate.rows, gate.cols);
  return gate;
}

std::vector<GateBox> gateScanBoxes(const LevelGate& gate, long levelRows, long levelCols, const HogGeometry& g) {
  std::vector<GateBox> boxes = gate.boxes;
  double cropped = 0;
  for (const GateBox& b : boxes) {
    const HogCrop crop = hogCropFor(b.r0, b.r1, b.c0, b.c1, levelRows, levelCols, g);
    cropped += double(crop.rows) * double(crop.cols);
  }
  if (boxes.size() > 1 && cropped >= kGateWholeLevelShare * double(levelRows) * double(levelCols)) {
    GateBox all = boxes[0];
    for (const GateBox& b : boxes)
      all = {std::min(all.r0, b.r0), std::max(all.r1, b.r1), std::min(all.c0, b.c0), std::max(all.c1, b.c1)};
    boxes.assign(1, all);
  }
  return boxes;
}
