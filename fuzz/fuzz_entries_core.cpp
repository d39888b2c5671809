// Entries for the readers that need no Qt: bitmap files and the radius boxes.
#include "fuzz/fuzz_entries.h"

#include <span>
#include <string>

#include "face/detection.h"
#include "image/bmp.h"
#include "image/user_error.h"

int fuzzBitmap(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    const BmpInfo info = readBmpInfo(bytes);
    const Bitmap image = decodeBmp(bytes);
    if (image.width() != info.width || image.height() != info.height) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}

int fuzzRadiusText(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const std::int32_t value = radiusFromText(text);
    // A value that parsed must parse again from its decimal form.
    if (radiusFromText(std::to_string(value)) != value) __builtin_trap();
  } catch (const UserError&) {
  }
  return 0;
}
