// The haar family as the registry lists it.
#include "face/declaration.h"
#include "face/haar/haar_declaration.h"
#include "face/haar/haar_detector.h"

namespace {

std::vector<std::string_view> cascadeNames() {
  std::vector<std::string_view> names;
  for (const NamedCascade& c : kHaarCascades) names.push_back(c.name);
  return names;
}

}  // namespace

const DetectorDeclaration& haarDeclaration() {
  static const DetectorDeclaration declaration{
      .name = "haar",
      .description = "OpenCV's Haar cascade of frontal faces",
      .scoreUnit = "agreeing detections",
      .scaledUnit = "agreeing detections",
      .scoreFloor = kHaarMinNeighbours,
      .workBytesPerPixel = 54,  // OpenCV asks 15.4 GB for 16384 x 16384
      .ellipse = kHaarEllipse,
      .options =
          {
              {.name = "cascade", .kind = OptionKind::file, .valueName = "NAME|FILE", .defaultValue = "default",
               .choices = cascadeNames(),
               .help = "the cascade, a name of opencv-data's (default haarcascade_frontalface_default.xml) or a "
                       "file"},
          },
      .make = makeHaarDetector,
  };
  return declaration;
}
