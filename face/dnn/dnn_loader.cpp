/*
 * Turns a family and its options into a detector: picks a model file, recognises it, settles the
 * floor and ellipse, and passes all of it to the plugin module in one DnnRequest. Options are
 * checked before a model is looked for, and the module is asked for its table last, so a wrong
 * model is reported without it. The same model search also explains why a family is unavailable.
 */
#include "face/dnn/dnn_detector.h"
#include "face/dnn/model_description.h"
#include "face/dnn/model_files.h"
#include "face/option_check.h"
#include "image/plugin.h"
#include "image/user_error.h"

namespace {

constexpr const char* kModuleName = "ovalface-face-dnn.so";

// The static is built on the first call and shared by later ones, so detectors of both families
// use one module object.
const DnnModuleTable& dnnModule() {
  static PluginTable module("CNN detector module", kModuleName, "ovalface_dnn_detector", kDnnModuleVersion);
  return module.table<DnnModuleTable>();
}

// Changes an ASCII first letter only ('a' is 97, 97 - 32 = 65 is 'A'); other text, empty included,
// comes back as it was.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 32);
  return text;
}

// The model file to use: the one named, else the first found.
std::string modelPath(const ModelFamily& family, const std::string& named) {
  // A named file is returned before any digest test, which is how a user can run a model that
  // differs from the published one.
  if (!named.empty()) return named;
  if (std::optional<FoundModel> found = findModel(family)) return found->path;
  // A file whose digest differs is reported by name, ahead of the general text about a missing
  // model.
  for (const FoundModel& m : findModels(family))
    if (!m.digestMatches())
      throw UserError(m.path + " is not the published " + m.known->file + ": its SHA-256 is " + m.sha256 +
                      ", not " + m.known->sha256 + " (replace it, or name it as the model to use it as it is)");
  throw UserError(capitalised(missingModelText(family)));
}

}  // namespace

std::unique_ptr<FaceDetector> makeCnnDetector(CnnFamily family, const DetectorOptions& given) {
  DetectorOptions options = given;
  options.values =
      completeOptionValues(family == CnnFamily::yunet ? yunetDeclaration() : blazefaceDeclaration(), given.values);
  if (options.minSize < 0 || options.maxSize < 0 || options.maxFaces < 0)
    throw UserError("Face sizes and counts cannot be negative");
  // The floor asked for; below 0: the description's, else the family's.
  const double floor = options.values.text("floor").empty() ? -1 : options.values.number("floor");
  const ModelFamily& named = modelFamily(family);
  // The kind, model, floor and ellipse are placeholders here; each must be filled in before make
  // is called.
  DnnRequest request{{}, modelPath(named, options.values.text("model")), nullptr, options, 0, {}};
  // The request only points at these bytes, so they must live until make returns.
  const std::vector<std::uint8_t> bytes = readModelFile(request.path);
  request.kind = recogniseModel(describeOnnx(bytes.data(), bytes.size(), request.path), request.path);
  if (request.kind.family != family)
    throw UserError(request.path + " is a " + modelFamily(request.kind.family).title + " model, not a " +
                    named.title + " one: use the " + familyName(request.kind.family) + " detector");
  request.model = &bytes;
  const CnnFamilyRules rules = cnnFamilyRules(family);
  // The family's rules go in as defaults, so a description without an ellipse or a floor leaves
  // the family's in place.
  const ModelDescription description = readModelDescription(request.path, {rules.ellipse, rules.floor, {}, {}});
  request.ellipse = description.ellipse;
  // With option 0.7, description 0.4 and family 0.5 the floor is 0.7; without the option it is
  // 0.4. An explicit 0 counts as given.
  request.floor = floor >= 0 ? floor : description.floor.value_or(rules.floor);
  FaceDetector* made = nullptr;
  std::string message, reason;
  // The module reports failure by a status and two strings, so the status is dealt with before the
  // pointer gets its owner.
  rethrowModuleStatus(dnnModule().make(&request, &made, &message, &reason), message, reason);
  return std::unique_ptr<FaceDetector>(made);
}

std::unique_ptr<FaceDetector> makeYunetDetector(const DetectorOptions& options) {
  return makeCnnDetector(CnnFamily::yunet, options);
}

std::unique_ptr<FaceDetector> makeBlazefaceDetector(const DetectorOptions& options) {
  return makeCnnDetector(CnnFamily::blazeface, options);
}

// Follows the same search as modelPath but returns the reason instead of throwing; keep the two in
// step.
std::string cnnUnavailableReason(CnnFamily family) {
  const ModelFamily& f = modelFamily(family);
  if (findModel(f)) return {};
  for (const FoundModel& m : findModels(f))
    if (!m.digestMatches()) return m.path + " is not the published file (its SHA-256 differs)";
  return missingModelText(f);
}
