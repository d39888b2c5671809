// The CrCb skin rule: components summed in extended precision (x87, 64-bit
// significand) from double-precision coefficients, then stored as float.
#include <cfloat>

#include "skin/fast_rules.h"
#include "skin/skin.h"

static_assert(LDBL_MANT_DIG == 64, "the CrCb rule needs the x87 80-bit long double");

namespace {

using Extended = long double;

// Double-precision coefficients; 0.5 and 128 are exact.
constexpr double kCrGreen = 0.419;
constexpr double kCrBlue = 0.081;
constexpr double kCbRed = 0.169;
constexpr double kCbGreen = 0.332;

}  // namespace

CrCbQuantities crcbOf(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
  const float r = r8, g = g8, b = b8;
  CrCbQuantities q;
  q.cr = static_cast<float>(0.5L * r - Extended(kCrGreen) * g - Extended(kCrBlue) * b + 128.0L);
  q.cb = static_cast<float>(-Extended(kCbRed) * r - Extended(kCbGreen) * g + 0.5L * b + 128.0L);
  return q;
}

bool isSkinCrCbReference(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const CrCbQuantities q = crcbOf(r, g, b);
  return q.cr >= 133 && q.cr <= 173 && q.cb >= 77 && q.cb <= 127;
}

bool isSkinCrCb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return crcbAccepts(r, g, b);
}
