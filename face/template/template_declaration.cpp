// The template family as the registry lists it.
#include "face/declaration.h"
#include "face/template/finder.h"
#include "face/template/template_detector.h"

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// The floor is read from the default weights and follows them when they change. The choice names
// must match those skinModel compares in template_detector.cpp.
const DetectorDeclaration& templateDeclaration() {
  static const DetectorDeclaration declaration{
      .name = "template",
      .description = "the hand-made template rule: skin colour, edges and the eyes' band",
      .scoreUnit = "per thousand",
      .scaledUnit = "per thousand",
      .scoreFloor = FinderWeights{}.floor,
      .scoreGrid = true,
      .workBytesPerPixel = 38,  // about 41 bytes a pixel in all
      .options =
          {
              {.name = "skin", .kind = OptionKind::choice, .valueName = "crcb|hsv|none", .defaultValue = "crcb",
               .choices = {"crcb", "hsv", "none"}, .help = "the skin rule, crcb (default), hsv or none"},
          },
      .make = makeTemplateDetector,
  };
  return declaration;
}
