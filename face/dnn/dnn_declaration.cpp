// The CNN families as the registry lists them.
#include "face/declaration.h"
#include "face/dnn/dnn_detector.h"
#include "face/dnn/model_files.h"

namespace {

// The family is a template parameter, so each instantiation takes no arguments and its address can
// sit in a declaration's availability field. The model is looked for when that function is called,
// not when the declaration is built.
template <CnnFamily family>
Availability cnnAvailable() {
  if (std::optional<FoundModel> found = findModel(modelFamily(family)))
    return {true, "its model " + found->path + " was found"};
  return {false, cnnUnavailableReason(family)};
}

// The options both families share. The floor's range of 0 to 1 leaves negative numbers free, and
// makeCnnDetector uses -1 for "not given".
std::vector<OptionDeclaration> cnnOptions() {
  return {
      {.name = "model", .kind = OptionKind::text, .valueName = "FILE",
       .help = "the ONNX model file (default: the first found in the models folders)"},
      {.name = "floor", .kind = OptionKind::number, .valueName = "S", .least = 0, .most = 1, .what = "a score",
       .help = "the least score kept as a face, 0 to 1 (default: the model's description file MODEL.json, else "
               "0.5)"},
  };
}

// The whole picture squeezed into 128 or 256 pixels loses small faces.
std::vector<OptionDeclaration> blazefaceOptions() {
  // Only BlazeFace adds the flag below, so CnnDetector asks whether the values have it before
  // reading it.
  std::vector<OptionDeclaration> options = cnnOptions();
  options.push_back({.name = "small-faces", .kind = OptionKind::flag,
                     .help = "also runs the network on four overlapping corner tiles of the picture, each 0.6 of "
                             "its width and height, for faces too small in the whole picture (five passes)"});
  return options;
}

}  // namespace

// Built on the first call and kept for the process, so the reference stays valid. The landmark
// names must stay in the order of the decoder's points, since detect() copies the points across in
// that order.
const DetectorDeclaration& yunetDeclaration() {
  static const DetectorDeclaration declaration{
      .name = "yunet",
      .description = "YuNet, a CNN on an ONNX model: faces and five landmarks",
      .scoreUnit = "the network's confidence, 0 to 1",
      .scoreScale = 1000,
      .scaledUnit = "thousandths",
      .landmarks = true,
      .landmarkNames = {"eye", "eye", "nose", "mouth corner", "mouth corner"},
      .ellipse = cnnFamilyRules(CnnFamily::yunet).ellipse,
      .options = cnnOptions(),
      .availability = cnnAvailable<CnnFamily::yunet>,
      .make = makeYunetDetector,
  };
  return declaration;
}

// Six names for the decoder's six points. The ellipse here is the family's own; a description
// beside a model changes only the detector made from that model, not this declaration.
const DetectorDeclaration& blazefaceDeclaration() {
  static const DetectorDeclaration declaration{
      .name = "blazeface",
      .description = "BlazeFace, a CNN on an ONNX model: faces and six landmarks",
      .scoreUnit = "the network's confidence, 0 to 1",
      .scoreScale = 1000,
      .scaledUnit = "thousandths",
      .landmarks = true,
      .landmarkNames = {"eye", "eye", "nose", "mouth", "ear", "ear"},
      .ellipse = cnnFamilyRules(CnnFamily::blazeface).ellipse,
      .options = blazefaceOptions(),
      .availability = cnnAvailable<CnnFamily::blazeface>,
      .make = makeBlazefaceDetector,
  };
  return declaration;
}
