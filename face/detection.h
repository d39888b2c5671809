#pragma once
// The pieces of a detection run that do not need a window: reading the radius
// boxes, checking the range, and the outline table's lifetime.
#include <cstdint>
#include <span>
#include <string>

#include "face/head_search.h"
#include "face/outline.h"

// Integer value of a radius box: optional leading blanks, optional sign, then
// decimal digits or up to 8 hex digits after "$", "x", "X", "0x" or "0X";
// nothing may follow; the value must fit 32 bits.
// Throws UserError("'<text>' is not a valid integer value").
std::int32_t radiusFromText(const std::string& text);

// The vertical semi-axis for horizontal semi-axis a >= 1: the largest integer
// below 1.2 a, that is (6a - 1) / 5.
std::int32_t verticalSemiAxis(std::int32_t a);

// The largest radius a run accepts: its vertical semi-axis 32768 gives the
// chain's longest step, (0, -32768), which must fit a 16-bit step.
constexpr std::int32_t kLargestRadius = 27307;

// Throws UserError with a clear message when a run cannot use this range:
// a radius below 1, max < min, more than OUTLINE_CAPACITY outlines, or a
// vertical semi-axis beyond a 16-bit step. No overflow for any 32-bit input.
void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius);

// Builds outlines[0 .. max-min] for a checked range and frees every entry it
// built when it goes out of scope, also when the run fails part-way.
class OutlineTableGuard {
 public:
  OutlineTableGuard(std::int32_t minRadius, std::int32_t maxRadius);
  ~OutlineTableGuard();
  OutlineTableGuard(const OutlineTableGuard&) = delete;
  OutlineTableGuard& operator=(const OutlineTableGuard&) = delete;

  std::span<const TOutline> table() const;

 private:
  int built_ = 0;
};

// A whole run without a window: map = smoothImage(src), search, and when a
// candidate scored above 0, set bestHead and draw it into src and map.
// Throws UserError for a range checkRadiusRange refuses, before any outline is
// built. When nothing scores above 0, bestHead stays (8, 8, 0) and nothing is
// drawn; when the hook stops the run, bestHead holds the best so far and
// nothing is drawn.
struct DetectionResult {
  SearchResult search;
  std::int32_t minRadius = 0;
};
DetectionResult detectHead(Bitmap& src, Bitmap& map, std::int32_t minRadius,
                           std::int32_t maxRadius, const SearchHook& hook = {});
