// The HSV skin rule in the precision it is defined in: single-precision stores
// of every named quantity, extended (x87, 64-bit significand) intermediates,
// double-precision arguments to sqrt and acos.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "skin/fast_rules.h"
#include "skin/skin.h"

static_assert(LDBL_MANT_DIG == 64, "the HSV rule needs the x87 80-bit long double");
// Floats must round to float when stored, not linger in wider registers.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace {

using Extended = long double;

// 1/255 is held in extended precision; V is mx times it, then stored as float.
constexpr Extended kOneOver255 = 1.0L / 255.0L;
// Twice the truncated pi the rule uses, not full-precision 2 pi.
constexpr double kTwoPi = 2 * 3.1415926;

constexpr double kHueMax = 1.388;
constexpr double kSaturationMin = 0.23;
constexpr double kSaturationMax = 0.63;
constexpr double kValueMin = 0.35;
constexpr double kValueMax = 1.0;

// Hue in radians. The arc cosine's argument never leaves [-1, 1]: with
// a = R - G and b = R - B the radicand a^2 - ab + b^2 exceeds the squared
// numerator ((a + b) / 2)^2 by 3 (a - b)^2 / 4, so the quotient is exactly +-1
// when G = B (the root of a perfect square is exact) and otherwise at least
// 1e-5 inside, far beyond any rounding. Were it ever outside, acos would give
// NaN and every bound test on the hue would fail: not skin.
float hueOf(float r, float g, float b) {
  if (r == g && g == b) return 0.0f;
  const Extended numerator = 0.5L * ((Extended(r) - g) + (Extended(r) - b));
  const Extended radicand = (Extended(r) - g) * (Extended(r) - g) + (Extended(r) - b) * (Extended(g) - b);
  const Extended root = std::sqrt(static_cast<double>(radicand));
  const Extended cosine = numerator / root;
  float h = static_cast<float>(std::acos(static_cast<double>(cosine)));
  if (b > g) h = static_cast<float>(Extended(kTwoPi) - h);
  return h;
}

}  // namespace

HsvQuantities hsvOf(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
  const float r = r8, g = g8, b = b8;
  const float mn = std::min({r, g, b});
  const float mx = std::max({r, g, b});
  const float delta = mx - mn;

  HsvQuantities q;
  q.v = static_cast<float>(mx * kOneOver255);
  q.h = hueOf(r, g, b);
  q.s = mx > 0 ? static_cast<float>(Extended(delta) / mx) : 0.0f;
  return q;
}

bool isSkinHsvReference(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const HsvQuantities q = hsvOf(r, g, b);
  return q.h >= 0 && q.h <= kHueMax &&                    //
         q.s >= kSaturationMin && q.s <= kSaturationMax &&  //
         q.v >= kValueMin && q.v <= kValueMax;
}

// ---- fast form ------------------------------------------------------------

HsvTables::HsvTables() {
  for (int mx = 0; mx < 256; ++mx) {
    for (int mn = 0; mn <= mx; ++mn) {
      const HsvQuantities q = hsvOf(std::uint8_t(mx), std::uint8_t(mx), std::uint8_t(mn));
      saturationValueOk[std::size_t(mx) * 256 + std::size_t(mn)] =
          q.s >= kSaturationMin && q.s <= kSaturationMax && q.v >= kValueMin && q.v <= kValueMax;
    }
  }
  for (int rg = -255; rg <= 255; ++rg) {
    for (int rb = -255; rb <= 255; ++rb) {
      // One colour with these differences: the smallest red that keeps G and B
      // in 0..255. Pairs no colour has (e.g. R - G = 255, R - B = -255) are skipped.
      const int r = std::max({0, rg, rb});
      const int g = r - rg, b = r - rb;
      if (g > 255 || b > 255) continue;
      const float h = hsvOf(std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)).h;
      hueOk[std::size_t(rg + 255) * kDifferences + std::size_t(rb + 255)] = h >= 0 && h <= kHueMax;
    }
  }
}

const HsvTables& hsvTables() {
  static const HsvTables tables;  // initialised once, thread-safe
  return tables;
}

bool isSkinHsv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return hsvAccepts(hsvTables(), r, g, b);
}
