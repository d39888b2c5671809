// What the face finder draws: the found faces' ellipses and its score picture.
#include <algorithm>

#include "face/exact/geometry.h"
#include "face/score_picture.h"
#include "face/template/finder.h"

Bitmap finderScorePicture(const FinderResult& result) {
  Bitmap picture = scorePicture(result.scores);
  drawFaces(picture, result.faces, clRed);
  return picture;
}

void drawFaces(Bitmap& picture, const std::vector<FoundFace>& faces, TColor colour) {
  for (const FoundFace& f : faces) {
    for (int grow = 0; grow <= 1; ++grow) {
      TOutline e;
      // FoundFace::height is the half-height.
      makeEllipticalOutline(e, std::clamp(f.radius + grow, 1, kLargestRadius),
                            std::clamp(f.height + grow, 1, kLargestHalfHeight));
      std::int64_t u = f.x, v = f.y;
      for (std::int32_t k = 0; k < e.count; ++k) {
        u += e.steps[k].dx;
        v += e.steps[k].dy;
        if (u >= 0 && v >= 0 && u < picture.width() && v < picture.height())
          picture.setPixel(int(u), int(v), colour);
      }
    }
  }
}
