#pragma once
// The points where both exact searches report progress, shared so that the
// two scan exactly alike (the candidates themselves: face/exact/geometry.h).
#include <cstdint>
#include <span>

#include "face/exact/geometry.h"
#include "face/exact/exact_search.h"
#include "face/exact/outline.h"

// The hook runs after this many candidates of a row and at the end of every row.
// Both searches call it at the same candidates, so a stop leaves equal results.
constexpr int kHookSpan = 1024;

inline bool isHookPoint(const CandidateBox& box, std::int64_t x) {
  return (x - box.x0 + 1) % kHookSpan == 0 || x == box.x1;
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
