// The hog family as the registry lists it.
#include "face/declaration.h"
#include "face/hog/hog_declaration.h"
#include "face/hog/hog_detector.h"
#include "image/user_error.h"

namespace {

Availability hogAvailable() {
  try {
    hogModelPath();
    return {};
  } catch (const UserError& e) {
    return {false, e.what()};
  }
}

std::unique_ptr<FaceDetector> makeHog(const DetectorOptions& options) { return makeHogDetector(options); }

}  // namespace

const DetectorDeclaration& hogDeclaration() {
  static const DetectorDeclaration declaration{
      .name = "hog",
      .description = "dlib's HOG frontal face detector",
      // Its floor is --threshold's value: no fixed one.
      .scoreUnit = "dlib's SVM margin",
      .scoreScale = 1000,
      .scaledUnit = "thousandths",
      .scoreGrid = true,
      .workBytesPerPixel = 8,  // 2.9 GB in all on 16384 x 16384
      .ellipse = kHogEllipse,
      .options =
          {
              {.name = "threshold", .kind = OptionKind::number, .valueName = "T", .defaultValue = "0",
               .help = "added to the detector's threshold (below 0 finds more faces, above 0 fewer)"},
              {.name = "no-skin-gate", .kind = OptionKind::flag,
               .help = "scans every window; by default, on a picture with colour (a third of its pixels or "
                       "more), only windows with skin under them are scanned"},
          },
      .availability = hogAvailable,
      .make = makeHog,
  };
  return declaration;
}
