#include "face/detection.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "image/user_error.h"
#include "maps/black_white.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::int32_t radiusFromText(const std::string& text) {
  const auto refuse = [&text]() -> std::int32_t {
    throw UserError("'" + text + "' is not a valid integer value");
  };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return refuse();
  if (base == 16 && n - i > 8) return refuse();
  // The magnitude may reach 2^31 only for a negative value; checked after
  // every digit, so it never grows past 64 bits.
  const std::int64_t limit = negative ? -kInt32Min : kInt32Max;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const int digit = digitValue(text[i]);
    if (digit >= base) return refuse();
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return refuse();
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t verticalSemiAxis(std::int32_t a) {
  const std::int64_t b = (6 * std::int64_t(a) - 1) / 5;
  return static_cast<std::int32_t>(std::clamp(b, kInt32Min, kInt32Max));
}

void checkRadiusRange(std::int32_t minRadius, std::int32_t maxRadius) {
  const auto say = [](const std::string& message) { throw UserError(message); };
  if (minRadius < 1)
    say("Radius " + std::to_string(minRadius) + " is too small: the smallest radius is 1");
  if (maxRadius < minRadius)
    say("The largest radius " + std::to_string(maxRadius) +
        " is below the smallest radius " + std::to_string(minRadius));
  const std::int64_t radii = std::int64_t(maxRadius) - minRadius + 1;
  if (radii > OUTLINE_CAPACITY)
    say("Radii " + std::to_string(minRadius) + " to " + std::to_string(maxRadius) + " are " +
        std::to_string(radii) + " radii; at most " + std::to_string(OUTLINE_CAPACITY) +
        " radii can be searched in one run");
  if (maxRadius > kLargestRadius)
    say("Radius " + std::to_string(maxRadius) + " is too large: the largest radius is " +
        std::to_string(kLargestRadius));
}

OutlineTableGuard::OutlineTableGuard(std::int32_t minRadius, std::int32_t maxRadius) {
  checkRadiusRange(minRadius, maxRadius);
  try {
    for (std::int32_t a = minRadius; a <= maxRadius; ++a) {
      makeEllipticalOutline(outlines[built_], a, verticalSemiAxis(a));
      ++built_;
    }
  } catch (...) {
    for (int i = 0; i < built_; ++i) freeOutline(outlines[i]);
    throw;
  }
}

OutlineTableGuard::~OutlineTableGuard() {
  for (int i = 0; i < built_; ++i) freeOutline(outlines[i]);
}

std::span<const TOutline> OutlineTableGuard::table() const {
  return {outlines, std::size_t(built_)};
}

DetectionResult detectHead(Bitmap& src, Bitmap& map, std::int32_t minRadius,
                           std::int32_t maxRadius, const SearchHook& hook) {
  const OutlineTableGuard guard(minRadius, maxRadius);
  bestHead = THead{};
  map = smoothImage(src);
  DetectionResult result;
  result.minRadius = minRadius;
  result.search = searchForHead(map, guard.table(), hook);
  if (result.search.found) bestHead = result.search.head;
  // A stopped run was abandoned by the user: nothing is drawn.
  if (result.search.found && !result.search.stopped)
    displayEllipse(src, map, guard.table(), bestHead);
  return result;
}
