#pragma once
// The exact search over an edge map (every outline, every centre) and the drawing of its result.
//
// A candidate is an outline of the table centred where the whole ellipse fits
// (x in [a, W-a-1], y in [b, H-b-1]); its score is hits * 1000 / count, where hits
// counts black map pixels at points p0 .. p(count-2) (the last point is never
// tested). Candidates are scanned by outline index, then y, then x; the first
// strictly greater score wins. An entry with count 0 or a negative semi-axis
// has no candidates.
#include <cstdint>
#include <functional>
#include <span>

#include "face/exact/outline.h"
#include "image/bitmap.h"

// A candidate: its centre in edge-map coordinates and its entry of the table.
struct THead {
  std::int32_t x = 8;
  std::int32_t y = 8;
  std::int32_t index = 0;
};

// Candidate being scanned and the best score so far, for live labels.
struct SearchProgress {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t index = 0;
  std::int32_t radius = 0;  // horizontal semi-axis of table[index]
  std::int32_t bestScore = 0;
};

// Called during a search at least once per scanned row of candidates (and more
// often on wide rows); the position is the candidate just scanned and the best
// score is exactly what the scan had reached there. Return false to stop.
// Both searches call it after every 1024th candidate of a row and after the
// last candidate of every row, so a stop leaves them with equal results.
using SearchHook = std::function<bool(const SearchProgress&)>;

struct SearchResult {
  bool found = false;          // some candidate scored above 0
  THead head;                  // best candidate; (8, 8, 0) when none scored above 0
  std::int32_t radius = 0;     // semi-axes a and b (half-width, half-height) of the
  std::int32_t height = 0;     // best candidate's outline; 0 when none scored above 0
  std::int32_t bestScore = 0;
  std::int64_t candidates = 0; // candidates scored
  bool stopped = false;        // the hook asked to stop
  SearchProgress last;         // the last candidate scanned (what the labels end on)
};

// Hits for outline `e` centred at (x, y) on `map`: black (exactly 0) pixels at
// p0 .. p(count-2); reads outside the map are never black.
std::int32_t perimGrad(const Bitmap& map, const TOutline& e, int x, int y);

// The plain walk, perimGrad per candidate: the reference the fast search must equal.
SearchResult searchReference(const Bitmap& map, std::span<const TOutline> table,
                             const SearchHook& hook = {});

// The search the program runs: same result as searchReference, much faster,
// counting over `threads` threads (0: every core) with the widest vector
// instructions the machine has. The hook is called on the calling thread.
SearchResult searchForHead(const Bitmap& map, std::span<const TOutline> table,
                           const SearchHook& hook = {}, int threads = 0);

// Draws table[head.index] and, when it exists, table[head.index + 1] in red:
// into `map` at the chain's points and into `src` at the picture points they
// stand for (EdgeMapOffset: +3, +3). Points outside either image are dropped.
void displayEllipse(Bitmap& src, Bitmap& map, std::span<const TOutline> table,
                    const THead& head);
// The same drawn into one picture in edge-map coordinates (the edge map, or a
// score picture of it).
void displayEllipse(Bitmap& map, std::span<const TOutline> table, const THead& head);
