#pragma once
// Black-and-white maps judged on the red channel only. Both return a new image
// the size of `src` holding only black and white; `src` is never changed.
#include "image/bitmap.h"

// Black where the red channel is below 160, white elsewhere.
Bitmap trans_BW(const Bitmap& src);

// Edge map: map pixel (x, y) is black when |gx| + |gy| > 85 for the central
// differences of the red channel around source pixel (x + 3, y + 3), so the map
// is shifted 3 px up-left against the source. Reads outside the source count as
// red 255. Rows 0, 1, H-3..H-1 and columns 0, 1, W-3..W-1 are white; a picture
// narrower or lower than 6 px gives an all-white map.
Bitmap smoothImage(const Bitmap& src);
