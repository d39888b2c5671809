#include "image/bmp.h"

#include "image/user_error.h"

// Placeholder until the decoder lands.
BmpInfo readBmpInfo(std::span<const std::uint8_t>) { throw UserError("Bitmap image is not valid"); }
Bitmap decodeBmp(std::span<const std::uint8_t>) { throw UserError("Bitmap image is not valid"); }
std::vector<std::uint8_t> encodeBmp24(const Bitmap&) { return {}; }
