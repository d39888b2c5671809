#include "face/exact/outline.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

#include "image/user_error.h"

static_assert(LDBL_MANT_DIG == 64, "outlines need x87 extended precision (64-bit significand)");

namespace {

using Extended = long double;

// Conversion to an integer truncates toward zero; an invalid value (0 / 0 for
// a = b = 0) becomes 0.
std::int64_t truncate(Extended v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(v);
}

// The value under a root is rounded to double first; the root itself is taken
// in extended precision.
Extended rootOf(Extended underRoot) {
  return std::sqrt(static_cast<Extended>(static_cast<double>(underRoot)));
}

// sqrt(1 - (t / axis)^2), the square as the product of two quotients.
Extended unitRoot(std::int64_t t, std::int64_t axis) {
  const Extended q = Extended(t) / Extended(axis);
  return rootOf(1.0L - q * q);
}

// Emits points as steps from the previous point, differences in 16-bit arithmetic.
class ChainWriter {
 public:
  explicit ChainWriter(TOutlineStep* steps) : steps_(steps) {}

  void point(std::int64_t x, std::int64_t y) {
    steps_[n_].dx = static_cast<std::int16_t>(static_cast<std::uint16_t>(x - px_));
    steps_[n_].dy = static_cast<std::int16_t>(static_cast<std::uint16_t>(y - py_));
    ++n_;
    px_ = x;
    py_ = y;
  }
  std::int64_t written() const { return n_; }

 private:
  TOutlineStep* steps_;
  std::int64_t n_ = 0;
  std::int64_t px_ = 0;
  std::int64_t py_ = 0;
};

}  // namespace

SlopePoint slopePoint(std::int32_t a, std::int32_t b) {
  const std::int64_t A = a;
  const std::int64_t B = b;
  // a^2 + b^2 is exact (it can need the 64th bit for extreme inputs).
  const std::uint64_t sumOfSquares = std::uint64_t(A * A) + std::uint64_t(B * B);
  const Extended diagonal = rootOf(Extended(sumOfSquares));
  return {truncate(Extended(A * A) / diagonal), truncate(Extended(B * B) / diagonal)};
}

void makeEllipticalOutline(TOutline& entry, std::int32_t a, std::int32_t b) {
  const std::int64_t A = a;
  const std::int64_t B = b;
  const auto [P, Q] = slopePoint(a, b);

  const std::int64_t count = 4 * P + 4 * Q + 4;
  if (count > std::numeric_limits<std::int32_t>::max()) throw UserError("Out of memory");
  TOutlineStep* raw = new (std::nothrow) TOutlineStep[std::size_t(count)];
  if (raw == nullptr) throw UserError("Out of memory");
  std::unique_ptr<TOutlineStep[]> steps(raw);

  ChainWriter chain(steps.get());
  chain.point(0, -B);
  for (std::int64_t x = 1; x <= P; ++x)  // upper right arc
    chain.point(x, truncate(unitRoot(x, A) * Extended(-B)));
  for (std::int64_t y = -Q; y <= Q; ++y)  // right side
    chain.point(truncate(unitRoot(y, B) * Extended(A)), y);
  for (std::int64_t x = P; x >= -P; --x)  // bottom
    chain.point(x, truncate(unitRoot(x, A) * Extended(B)));
  for (std::int64_t y = Q; y >= -Q; --y)  // left side
    chain.point(truncate(unitRoot(y, B) * Extended(-A)), y);
  for (std::int64_t x = -P; x <= -1; ++x)  // upper left arc
    chain.point(x, truncate(Extended(-B) * unitRoot(x, A)));

  entry.steps = std::move(steps);
  entry.count = static_cast<std::int32_t>(chain.written());
  entry.a = a;
  entry.b = b;
}

void freeOutline(TOutline& entry) {
  entry.count = 0;
  entry.steps.reset();
}
