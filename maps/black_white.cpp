#include "maps/black_white.h"

// Placeholders until the maps land.
Bitmap trans_BW(const Bitmap& src) { return src; }
Bitmap smoothImage(const Bitmap& src) { return src; }
