#include "face/haar/haar_detector.h"
#include "image/plugin.h"

namespace {

constexpr const char* kModuleName = "ovalface-face-haar.so";

const HaarModuleTable& haarModule() {
  static PluginTable module("haar detector module", kModuleName, "ovalface_haar_detector", kHaarModuleVersion);
  return module.table<HaarModuleTable>();
}

}  // namespace

std::unique_ptr<FaceDetector> makeHaarDetector(const DetectorOptions& options) {
  FaceDetector* made = nullptr;
  std::string message;
  rethrowModuleStatus(haarModule().make(&options, &made, &message), message);
  return std::unique_ptr<FaceDetector>(made);
}
