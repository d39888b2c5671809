#pragma once
// The fast skin rules (isSkinHsv, isSkinCrCb) inline, so the frame's pixel
// loop can use them directly. Each gives the reference rule's verdict for
// every one of the 2^24 colours (the tests hold them to that); the reference
// rules are in hsv_rule.cpp and crcb_rule.cpp.
#include <algorithm>
#include <array>
#include <cstdint>

#include "skin/skin.h"

// The HSV verdict factorises: saturation and value depend only on the largest
// and smallest channel, the hue only on the differences R - G and R - B (every
// step of its arithmetic works on those two differences, exactly). So two
// small tables, filled by the plain rule itself, decide every colour.
struct HsvTables {
  static constexpr int kDifferences = 511;  // R - G and R - B range over -255..255

  // [mx * 256 + mn]: 1 when saturation and value pass (mn <= mx).
  std::array<std::uint8_t, 256 * 256> saturationValueOk{};
  // [(R - G + 255) * 511 + (R - B + 255)]: 1 when the hue passes; pairs no
  // colour can produce stay 0.
  std::array<std::uint8_t, kDifferences * kDifferences> hueOk{};

  // Fills both tables from hsvOf (about 300 000 evaluations).
  HsvTables();
};

// Built on first use; safe to call from several threads at once.
const HsvTables& hsvTables();

inline bool hsvAccepts(const HsvTables& tables, std::uint8_t r, std::uint8_t g,
                           std::uint8_t b) {
  // Blue above green puts the hue at 2 x 3.1415926 - theta >= 3.14: never accepted.
  if (b > g) return false;
  const int mx = std::max(r, g);  // b <= g, so neither extreme needs b as the max
  const int mn = std::min(r, b);
  if (!tables.saturationValueOk[std::size_t(mx) * 256 + std::size_t(mn)]) return false;
  const int rg = int(r) - int(g) + 255;
  const int rb = int(r) - int(b) + 255;
  return tables.hueOk[std::size_t(rg) * HsvTables::kDifferences + std::size_t(rb)] != 0;
}

// Cr and Cb in thousandths with the decimal coefficients are exact integers.
// The float components the plain rule computes differ from these true values
// by less than 1e-5 (double coefficients, extended sums, the final rounding to
// float), so an integer at least one thousandth inside or outside a bound
// decides the test; only an integer landing exactly on a bound needs the
// plain arithmetic.
inline bool crcbAccepts(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const int cr = 500 * r - 419 * g - 81 * b + 128000;
  const int cb = -169 * r - 332 * g + 500 * b + 128000;
  if (cr < 133000 || cr > 173000 || cb < 77000 || cb > 127000) return false;
  if (cr == 133000 || cr == 173000 || cb == 77000 || cb == 127000)
    return isSkinCrCbReference(r, g, b);
  return true;
}
