#pragma once
// The black-and-white map judged on the red channel only (the edge map is in
// maps/edge_map.h). A new image the size of `src` holding only black and
// white; `src` is never changed.
#include "image/bitmap.h"

// Black where the red channel is below 160, white elsewhere. Rows are split
// over every core, or over `threads` threads (0: every core); the map is the
// same for any count.
Bitmap trans_BW(const Bitmap& src);
Bitmap trans_BW(const Bitmap& src, int threads);
