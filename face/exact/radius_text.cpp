/*
 * Reads typed text in one left-to-right pass of blanks, sign, base prefix and digits, and sends
 * every malformed or out-of-range input through one lambda that throws UserError.
 */
#include "face/exact/radius_text.h"

#include <cstdint>
#include <limits>

#include "image/user_error.h"

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 exceeds both bases, so the digit >= base test refuses foreign characters.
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
  // Refuses text that ends before its first digit, such as "-" or "0x", which would otherwise
  // yield 0.
  if (i == n) return refuse();
  // Leading zeros count towards the eight.
  if (base == 16 && n - i > 8) return refuse();
  // The magnitude may reach 2^31 only for a negative value; checked after
  // every digit, so it never grows past 64 bits.
  const std::int64_t limit = negative ? -kInt32Min : kInt32Max;
  std::int64_t magnitude = 0;
  for (; i < n; ++i) {
    const int digit = digitValue(text[i]);
    if (digit >= base) return refuse();
    magnitude = magnitude * base + digit;
    // "$80000000" is refused here, while "-$80000000" passes and gives -2147483648.
    if (magnitude > limit) return refuse();
  }
  // Negating in 64 bits keeps 2^31 representable until the narrowing.
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
