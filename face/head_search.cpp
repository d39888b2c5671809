// The head search: the plain per-candidate walk (searchReference) and the fast
// path the program runs (searchForHead), which must give the same SearchResult.
#include "face/head_search.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "face/hit_count.h"

namespace {

// The hook runs after this many candidates of a row and at the end of every row.
// Both searches call it at the same candidates, so a stop leaves equal results.
constexpr int kHookSpan = 1024;

bool isBlackAt(const Bitmap& map, std::int64_t u, std::int64_t v) {
  return u >= 0 && v >= 0 && u < map.width() && v < map.height() &&
         map.pixel(int(u), int(v)) == clBlack;
}

std::int32_t scoreOf(std::int64_t hits, std::int32_t count) {
  return static_cast<std::int32_t>(hits * 1000 / count);
}

// Candidate centres of one outline: x in [x0, x1], y in [y0, y1]. An empty
// entry or one with negative semi-axes has none.
struct CandidateBox {
  std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
};

CandidateBox candidatesOf(const Bitmap& map, const TOutline& e) {
  CandidateBox box;
  if (e.count <= 0 || e.a < 0 || e.b < 0) return box;
  box.x0 = e.a;
  box.x1 = std::int64_t(map.width()) - e.a - 1;
  box.y0 = e.b;
  box.y1 = std::int64_t(map.height()) - e.b - 1;
  return box;
}

bool isHookPoint(const CandidateBox& box, std::int64_t x) {
  return (x - box.x0 + 1) % kHookSpan == 0 || x == box.x1;
}

// Records the chunk just scanned as the last candidate and asks the hook
// whether to go on; false when the search must stop.
bool reportProgress(SearchResult& r, std::int64_t x, std::int64_t y, int index,
                    std::span<const TOutline> table, const SearchHook& hook) {
  r.last = {std::int32_t(x), std::int32_t(y), index, table[std::size_t(index)].a, r.bestScore};
  if (hook && !hook(r.last)) {
    r.stopped = true;
    return false;
  }
  return true;
}

// The search reports the winner's semi-axes, so no caller turns an index back into a radius.
SearchResult withWinnerSize(SearchResult r, std::span<const TOutline> table) {
  if (r.found) {
    r.radius = table[std::size_t(r.head.index)].a;
    r.height = table[std::size_t(r.head.index)].b;
  }
  return r;
}

}  // namespace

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
        if (score > r.bestScore) {
          r.bestScore = score;
          r.head = {std::int32_t(x), std::int32_t(y), std::int32_t(i)};
          r.found = true;
        }
        r.last = {std::int32_t(x), std::int32_t(y), std::int32_t(i), e.a, r.bestScore};
        if (isHookPoint(box, x) && !reportProgress(r, x, y, int(i), table, hook))
          return withWinnerSize(r, table);
      }
    }
  }
  return withWinnerSize(r, table);
}

namespace {

// Scans one chunk of candidates (hits of consecutive x on row y) in the rule's
// order: the first strict maximum wins, so only the chunk's best score and its
// first occurrence matter.
template <typename Hit>
void scanChunk(SearchResult& r, const Hit* hits, int n, std::int64_t x0, std::int64_t y,
               int index, const std::vector<std::int32_t>& scoreOfHits) {
  r.candidates += n;
  const Hit most = *std::max_element(hits, hits + n);
  const std::int32_t best = scoreOfHits[most];
  if (best <= r.bestScore) return;
  int j = 0;
  while (scoreOfHits[hits[j]] != best) ++j;
  r.bestScore = best;
  r.head = {std::int32_t(x0 + j), std::int32_t(y), index};
  r.found = true;
}

}  // namespace

SearchResult searchForHead(const Bitmap& map, std::span<const TOutline> table,
                           const SearchHook& hook) {
  SearchResult r;
  if (map.empty()) return r;
  BlackMask mask(map);
  HitCounter counter(mask, kHookSpan);
  std::vector<std::int32_t> scoreOfHits;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TOutline& e = table[i];
    const CandidateBox box = candidatesOf(map, e);
    if (box.empty()) continue;
    counter.setOutline(e);
    // hits <= count - 1: a table in place of a division per candidate.
    scoreOfHits.resize(std::size_t(e.count));
    for (std::int32_t h = 0; h < e.count; ++h) scoreOfHits[h] = scoreOf(h, e.count);
    for (std::int64_t y = box.y0; y <= box.y1; ++y) {
      for (std::int64_t x0 = box.x0; x0 <= box.x1; x0 += kHookSpan) {
        const int n = int(std::min<std::int64_t>(kHookSpan, box.x1 - x0 + 1));
        if (counter.fitsBytes()) {
          scanChunk(r, counter.countBytes(x0, y, n), n, x0, y, int(i), scoreOfHits);
        } else {
          scanChunk(r, counter.countWide(x0, y, n), n, x0, y, int(i), scoreOfHits);
        }
        if (!reportProgress(r, x0 + n - 1, y, int(i), table, hook))
          return withWinnerSize(r, table);
      }
    }
  }
  return withWinnerSize(r, table);
}

namespace {

void putIfInside(Bitmap& image, std::int64_t u, std::int64_t v, TColor colour) {
  if (u >= 0 && v >= 0 && u < image.width() && v < image.height())
    image.setPixel(int(u), int(v), colour);
}

// All count points of e around `centre`, the last one included.
void drawOutline(Bitmap& src, Bitmap& map, const TOutline& e, const THead& centre) {
  std::int64_t u = centre.x;
  std::int64_t v = centre.y;
  for (std::int32_t k = 0; k < e.count; ++k) {
    u += e.steps[k].dx;
    v += e.steps[k].dy;
    putIfInside(src, u + 3, v + 3, clRed);
    putIfInside(map, u, v, clRed);
  }
}

}  // namespace

void displayEllipse(Bitmap& src, Bitmap& map, std::span<const TOutline> table,
                    const THead& head) {
  if (head.index < 0) return;
  const std::size_t j = std::size_t(head.index);
  if (j < table.size()) drawOutline(src, map, table[j], head);
  if (j + 1 < table.size()) drawOutline(src, map, table[j + 1], head);
}
