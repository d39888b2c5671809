// The exact search: the plain per-candidate walk (searchReference) and the fast
// path the program runs (searchForHead), which must give the same SearchResult.
#include "face/exact/exact_search.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "face/exact/exact_search_progress.h"
#include "face/exact/exact_search_fast.h"
#include "face/exact/geometry.h"
#include "maps/edge_map.h"

namespace {

// The bounds are tested in 64 bits before row() is called, so a point off the map counts as not
// black and v is narrowed only once it is known to fit.
bool isBlackAt(const Bitmap& map, std::int64_t u, std::int64_t v) {
  return u >= 0 && v >= 0 && u < map.width() && v < map.height() &&
         isExactlyBlack(map.row(int(v)) + 3 * u);
}

}  // namespace

// Steps are relative: the first leads from the centre to p0, the others from point to point. The
// loop tests the current point before moving on, so it makes count - 1 tests; with count 4 it
// tests p0, p1 and p2. A count of 1 gives 0 hits.
std::int32_t perimGrad(const Bitmap& map, const TOutline& e, int x, int y) {
  if (e.count <= 0) return 0;
  std::int64_t u = std::int64_t(x) + e.steps[0].dx;
  std::int64_t v = std::int64_t(y) + e.steps[0].dy;
  std::int32_t hits = 0;
  for (std::int32_t k = 1; k < e.count; ++k) {
    if (isBlackAt(map, u, v)) ++hits;
    u += e.steps[k].dx;
    v += e.steps[k].dy;
  }
  return hits;
}

SearchResult searchReference(const Bitmap& map, std::span<const TOutline> table,
                             const SearchHook& hook) {
  SearchResult r;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TOutline& e = table[i];
    const CandidateBox box = candidatesOf(map, e);
    if (box.empty()) continue;
    for (std::int64_t y = box.y0; y <= box.y1; ++y) {
      for (std::int64_t x = box.x0; x <= box.x1; ++x) {
        const std::int32_t score = scoreOf(perimGrad(map, e, int(x), int(y)), e.count);
        ++r.candidates;
        // The best score starts at 0 and only a greater one replaces it, so a candidate without
        // hits is never found and the earliest in scan order wins a tie. The fast search must keep
        // the same rule.
        if (score > r.bestScore) {
          r.bestScore = score;
          r.head = {std::int32_t(x), std::int32_t(y), std::int32_t(i)};
          r.found = true;
        }
        // Set before the hook can stop the scan, so a stopped result still names the candidate it
        // ended on.
        r.last = {std::int32_t(x), std::int32_t(y), std::int32_t(i), e.a, r.bestScore};
        // The hook is reached only at hook points; a stop there returns the best so far, its size
        // filled in as on a full scan.
        if (isHookPoint(box, x) && !reportProgress(r, x, y, int(i), table, hook))
          return withWinnerSize(r, table);
      }
    }
  }
  return withWinnerSize(r, table);
}

SearchResult searchForHead(const Bitmap& map, std::span<const TOutline> table,
                           const SearchHook& hook, int threads) {
  return searchFast(map, table, hook, threads, bestVectorLevel());
}

namespace {

void putIfInside(Bitmap& image, std::int64_t u, std::int64_t v, TColor colour) {
  if (u >= 0 && v >= 0 && u < image.width() && v < image.height())
    image.setPixel(int(u), int(v), colour);
}

// All count points of e around (x, y), the last one included.
void drawOutline(Bitmap& image, const TOutline& e, std::int64_t x, std::int64_t y) {
  // Moves before it plots, unlike perimGrad, so x and y start at the centre itself and the point
  // that scoring leaves out is drawn too.
  for (std::int32_t k = 0; k < e.count; ++k) {
    x += e.steps[k].dx;
    y += e.steps[k].dy;
    putIfInside(image, x, y, clRed);
  }
}

// The winner's outline and the next one, centred at (x, y) of `image`.
void drawHead(Bitmap& image, std::span<const TOutline> table, std::int32_t index, std::int64_t x,
              std::int64_t y) {
  // Tested before the conversion to an unsigned type, where a negative index would turn into a
  // huge one.
  if (index < 0) return;
  const std::size_t j = std::size_t(index);
  if (j < table.size()) drawOutline(image, table[j], x, y);
  // The last outline of the table has no successor and is drawn alone.
  if (j + 1 < table.size()) drawOutline(image, table[j + 1], x, y);
}

}  // namespace

void displayEllipse(Bitmap& src, Bitmap& map, std::span<const TOutline> table,
                    const THead& head) {
  // The head is in edge-map coordinates, so only src needs the shift: centre (10, 20) of the map
  // is drawn around (13, 23) in src.
  drawHead(src, table, head.index, EdgeMapOffset::toPicture(head.x), EdgeMapOffset::toPicture(head.y));
  displayEllipse(map, table, head);
}

void displayEllipse(Bitmap& map, std::span<const TOutline> table, const THead& head) {
  drawHead(map, table, head.index, head.x, head.y);
}
