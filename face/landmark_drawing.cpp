#include "face/landmark_drawing.h"

#include <cmath>
#include <utility>

void drawLandmarks(Bitmap& picture, const std::vector<DetectedFace>& faces, int shift, TColor colour) {
  for (const DetectedFace& f : faces)
    for (const FacePoint& p : f.landmarks) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e9 || std::fabs(p.y) > 1e9) continue;
      const long cx = std::lround(p.x) + shift, cy = std::lround(p.y) + shift;
      for (long d = -2; d <= 2; ++d)
        for (const auto& [x, y] : {std::pair{cx + d, cy}, std::pair{cx, cy + d}})
          if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height()) picture.setPixel(int(x), int(y), colour);
    }
}
