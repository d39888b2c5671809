#include "face/registry.h"

#include <string>

#include "face/dnn/dnn_detector.h"
#include "face/dnn/model_files.h"
#include "face/haar/haar_detector.h"
#include "face/hog/hog_detector.h"
#include "face/template/template_detector.h"
#include "image/user_error.h"

namespace {

struct Entry {
  std::string_view name;
  std::unique_ptr<FaceDetector> (*make)(const DetectorOptions&);
};

constexpr Entry kDetectors[] = {
    {"hog", makeHogDetector},
    {"haar", makeHaarDetector},
    {"template", makeTemplateDetector},
    {"yunet", makeYunetDetector},
    {"blazeface", makeBlazefaceDetector},
};

}  // namespace

std::vector<std::string_view> detectorNames() {
  std::vector<std::string_view> names;
  for (const Entry& e : kDetectors) names.push_back(e.name);
  return names;
}

std::unique_ptr<FaceDetector> makeDetector(std::string_view name, const DetectorOptions& options) {
  std::string choices;
  for (const Entry& e : kDetectors) {
    if (e.name == name) return e.make(options);
    choices += choices.empty() ? "" : ", ";
    choices += e.name;
  }
  throw UserError("Unknown face detector '" + std::string(name) + "': choose " + choices);
}

DefaultDetector defaultDetector() {
  if (std::optional<FoundModel> yunet = findModel(modelFamily(CnnFamily::yunet)))
    return {"yunet", "yunet, since its model " + yunet->path + " was found"};
  return {"hog", "hog, since " + missingModelText(modelFamily(CnnFamily::yunet))};
}

std::string detectorUnavailable(std::string_view name) {
  if (name == "yunet") return cnnUnavailableReason(CnnFamily::yunet);
  if (name == "blazeface") return cnnUnavailableReason(CnnFamily::blazeface);
  return {};
}
