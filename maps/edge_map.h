#pragma once
// The edge map the exact search counts on, and its plain per-pixel reference.
#include "image/bitmap.h"
#include "image/vector_level.h"

// Where an edge map lies on its picture: map pixel (x, y) is judged around
// picture pixel (x + shift, y + shift), so the map is shifted up-left against
// the picture. Every conversion between the two goes through here.
struct EdgeMapOffset {
  static constexpr int shift = 3;
  static constexpr int toPicture(int mapCoordinate) { return mapCoordinate + shift; }
  static constexpr int toMap(int pictureCoordinate) { return pictureCoordinate - shift; }
};

// Edge map: map pixel (x, y) is black when |gx| + |gy| > 85 for the central
// differences of the red channel around source pixel (x + 3, y + 3)
// (EdgeMapOffset), so the map is shifted 3 px up-left against the source. Reads outside the source count as
// red 255. Rows 0, 1, H-3..H-1 and columns 0, 1, W-3..W-1 are white; a picture
// narrower or lower than 6 px gives an all-white map. A new image the size and
// format of `src`; `src` is never changed. Rows are split over every core.
Bitmap smoothImage(const Bitmap& src);
// The same over `threads` threads (0: every core); the map is the same for any count.
Bitmap smoothImage(const Bitmap& src, int threads);
// The same with the rows' code of a vector level (baseline or avx2; the
// widest the processor runs by default): the map is the same at every level.
Bitmap smoothImage(const Bitmap& src, int threads, VectorLevel level);

// The rule written out step by step with pixel reads and writes: copy the
// source, paint it white, then judge every inner pixel. smoothImage must equal it.
Bitmap smoothImageReference(const Bitmap& src);
