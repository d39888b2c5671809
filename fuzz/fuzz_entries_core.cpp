// Entries for the readers that need no Qt: bitmap files, the radius boxes,
// FDDB annotation files and model descriptions.
#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eval/fddb.h"
#include "face/dnn/model_description.h"
#include "face/exact/radius_text.h"
#include "image/bmp.h"
#include "image/user_error.h"

namespace {

// Round trips copy the picture twice; beyond this size they would only slow
// the campaign down without reaching other code.
constexpr std::int64_t kRoundTripPixels = std::int64_t(1) << 20;

// The 24-bit writer must give back exactly the decoded pixels.
bool survivesRoundTrip(const Bitmap& image) {
  if (std::int64_t(image.width()) * image.height() > kRoundTripPixels) return true;
  const std::vector<std::uint8_t> file = encodeBmp24(image);
  Bitmap expected = image;
  expected.setBitsPerPixel(image.empty() ? 0 : 24);
  return decodeBmp(file) == expected;
}

}  // namespace

int fuzzBitmap(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const BmpInfo info = readBmpInfo(bytes);
    // info reads only the head of a file; it must agree with the whole.
    const BmpInfo fromHead =
        readBmpInfo(bytes.first(std::min(bytes.size(), kBmpHeadBytes)), bytes.size());
    if (fromHead.width != info.width || fromHead.height != info.height ||
        fromHead.bitsPerPixel != info.bitsPerPixel)
      __builtin_trap();
    const bool checked = [&] {
      try {
        checkBmp(bytes);
        return true;
      } catch (const UserError&) {
        return false;
      }
    }();
    Bitmap image;
    try {
      image = decodeBmp(bytes);
    } catch (const UserError&) {
      if (checked) __builtin_trap();  // checking passed what decoding refuses
      return 0;
    }
    if (!checked) __builtin_trap();  // checking refused what decoding accepts
    if (image.width() != info.width || image.height() != info.height) __builtin_trap();
    if (!image.empty() && image.bitsPerPixel() != info.bitsPerPixel) __builtin_trap();
    if (!survivesRoundTrip(image)) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

namespace {

// The rule of the radius boxes written a second way, with std::from_chars:
// blanks, an optional sign, decimal digits or up to 8 hexadecimal digits after
// "$", "x", "X", "0x" or "0X", nothing after them, and a 32-bit signed value.
std::optional<std::int32_t> radiusByRule(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  int base = 10;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      base = 16;
      break;
    }
  }
  if (text.empty() || (base == 16 && text.size() > 8)) return std::nullopt;
  const auto isDigit = [base](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ||
           (base == 16 && std::isxdigit(static_cast<unsigned char>(c)));
  };
  if (!std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  const std::size_t firstSignificant = std::min(text.find_first_not_of('0'), text.size() - 1);
  text.remove_prefix(firstSignificant);
  if (text.size() > 10) return std::nullopt;  // more than any 32-bit value has
  std::int64_t magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

int fuzzRadiusText(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> parsed;
  try {
    parsed = radiusFromText(text);
  } catch (const UserError& e) {
    // Compared as C strings: a text may hold NUL bytes, and what() ends at the first.
    const std::string expected = "'" + text + "' is not a valid integer value";
    if (std::strcmp(e.what(), expected.c_str()) != 0) __builtin_trap();
  }
  if (parsed != radiusByRule(text)) __builtin_trap();
  // A value that parsed must parse again from its decimal form.
  if (parsed && radiusFromText(std::to_string(*parsed)) != *parsed) __builtin_trap();
  return 0;
}

namespace {

// An annotation list written back in the file's own format, every number
// exactly (17 significant digits read back to the same double).
std::string fddbText(const std::vector<AnnotatedPicture>& pictures) {
  std::string text;
  char line[256];
  for (const AnnotatedPicture& p : pictures) {
    text += p.path + "\n" + std::to_string(p.faces.size()) + "\n";
    for (const TEllipse& e : p.faces) {
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g 1\n", e.major, e.minor, e.angle, e.cx, e.cy);
      text += line;
    }
  }
  return text;
}

bool sameEllipse(const TEllipse& a, const TEllipse& b) {
  return a.major == b.major && a.minor == b.minor && a.angle == b.angle && a.cx == b.cx && a.cy == b.cy;
}

}  // namespace

int fuzzFddb(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<AnnotatedPicture> pictures;
  try {
    pictures = parseFddb(text, "a.txt");
  } catch (const UserError& e) {
    // Every refusal says the file and the line: "a.txt:<line>: <what>".
    if (std::strncmp(e.what(), "a.txt:", 6) != 0) __builtin_trap();
    return 0;
  }
  for (const AnnotatedPicture& p : pictures) {
    // Paths are whole lines without their blanks at either end.
    if (p.path.empty() || p.path.find('\n') != std::string::npos) __builtin_trap();
    if (p.path.front() == ' ' || p.path.back() == ' ' || p.path.back() == '\r') __builtin_trap();
    for (const TEllipse& e : p.faces)
      if (!(e.major > 0) || !(e.minor > 0) || !std::isfinite(e.major) || !std::isfinite(e.minor) ||
          !std::isfinite(e.angle) || !std::isfinite(e.cx) || !std::isfinite(e.cy))
        __builtin_trap();
  }
  // What was read, written again, reads back the same. (A path holding a NUL
  // or a bare CR is not written back as the reader saw it: left out.)
  for (const AnnotatedPicture& p : pictures)
    if (p.path.find('\0') != std::string::npos || p.path.find('\r') != std::string::npos) return 0;
  const std::vector<AnnotatedPicture> again = parseFddb(fddbText(pictures), "b.txt");
  if (again.size() != pictures.size()) __builtin_trap();
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (again[i].path != pictures[i].path || again[i].faces.size() != pictures[i].faces.size()) __builtin_trap();
    for (std::size_t j = 0; j < again[i].faces.size(); ++j)
      if (!sameEllipse(again[i].faces[j], pictures[i].faces[j])) __builtin_trap();
  }
  return 0;
}

int fuzzModelDescription(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ModelDescription defaults;
  defaults.ellipse = {0.0, 0.5, 0.5};
  ModelDescription d;
  try {
    d = parseModelDescription(text, "m.json", defaults);
  } catch (const UserError& e) {
    // Every refusal names the file.
    if (std::strncmp(e.what(), "m.json: ", 8) != 0) __builtin_trap();
    return 0;
  }
  const BoxEllipseRule& r = d.ellipse;
  if (!(std::abs(r.down) <= kMostCentreShift) || !(r.halfWidth > 0 && r.halfWidth <= kLongestHalfAxis) ||
      !(r.halfHeight > 0 && r.halfHeight <= kLongestHalfAxis))
    __builtin_trap();
  if (d.floor && !(*d.floor >= 0 && *d.floor <= 1)) __builtin_trap();
  // What was read, written again, reads back the same.
  const ModelDescription again = parseModelDescription(modelDescriptionText(d), "n.json", {});
  if (again.ellipse.down != r.down || again.ellipse.halfWidth != r.halfWidth || again.ellipse.halfHeight != r.halfHeight ||
      again.floor != d.floor || again.measured != d.measured)
    __builtin_trap();
  return 0;
}
