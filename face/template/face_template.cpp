#include "face/template/face_template.h"

#include <algorithm>
#include <cmath>

namespace finder {

FaceTemplate::FaceTemplate(int a, int halfHeight) {
  for (int k = 0; k < kFaceRegions; ++k) {
    const double* f = kFaceRegionBoxes[k];
    Box& box = regions[k];
    box = {int(std::lround(f[0] * a)), int(std::lround(f[1] * halfHeight)), int(std::lround(f[2] * a)),
           int(std::lround(f[3] * halfHeight))};
    box.x1 = std::max(box.x1, box.x0 + 1);
    box.y1 = std::max(box.y1, box.y0 + 1);
  }
}

}  // namespace finder
