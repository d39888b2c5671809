#include "skin/skin.h"

// Placeholders until the classifiers land.
bool isSkinHsv(std::uint8_t, std::uint8_t, std::uint8_t) { return false; }
bool isSkinCrCb(std::uint8_t, std::uint8_t, std::uint8_t) { return false; }
Bitmap detectSkinHsv(const Bitmap& src) { return src; }
Bitmap detectSkinCrCb(const Bitmap& src) { return src; }
