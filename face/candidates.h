#pragma once
// The candidate centres of one outline and the points where both searches
// report progress, shared so that the two scan exactly alike.
#include <cstdint>
#include <span>

#include "face/head_search.h"
#include "face/outline.h"
#include "image/bitmap.h"

// The hook runs after this many candidates of a row and at the end of every row.
// Both searches call it at the same candidates, so a stop leaves equal results.
constexpr int kHookSpan = 1024;

// Candidate centres of one outline: x in [x0, x1], y in [y0, y1]. An empty
// entry or one with negative semi-axes has none.
struct CandidateBox {
  std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x1 < x0 || y1 < y0; }
};

inline CandidateBox candidatesOf(const Bitmap& map, const TOutline& e) {
  CandidateBox box;
  if (e.count <= 0 || e.a < 0 || e.b < 0) return box;
  box.x0 = e.a;
  box.x1 = std::int64_t(map.width()) - e.a - 1;
  box.y0 = e.b;
  box.y1 = std::int64_t(map.height()) - e.b - 1;
  return box;
}

inline bool isHookPoint(const CandidateBox& box, std::int64_t x) {
  return (x - box.x0 + 1) % kHookSpan == 0 || x == box.x1;
}

// A candidate's score: hits per thousand tested-or-not points, truncated.
inline std::int32_t scoreOf(std::int64_t hits, std::int32_t count) {
  return static_cast<std::int32_t>(hits * 1000 / count);
}

// Records the candidate just scanned as the last one and asks the hook whether
// to go on; false when the search must stop.
inline bool reportProgress(SearchResult& r, std::int64_t x, std::int64_t y, int index,
                           std::span<const TOutline> table, const SearchHook& hook) {
  r.last = {std::int32_t(x), std::int32_t(y), index, table[std::size_t(index)].a, r.bestScore};
  if (hook && !hook(r.last)) {
    r.stopped = true;
    return false;
  }
  return true;
}

// The search reports the winner's semi-axes, so no caller turns an index back into a radius.
inline SearchResult withWinnerSize(SearchResult r, std::span<const TOutline> table) {
  if (r.found) {
    r.radius = table[std::size_t(r.head.index)].a;
    r.height = table[std::size_t(r.head.index)].b;
  }
  return r;
}
