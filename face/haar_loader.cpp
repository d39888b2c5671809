#include <new>
#include <stdexcept>

#include "face/haar_detector.h"
#include "image/plugin.h"
#include "image/user_error.h"

namespace {

constexpr const char* kModuleName = "ovalface-face-haar.so";

const HaarModuleTable& haarModule() {
  static PluginTable module("haar detector module", kModuleName, OVALFACE_FACE_HAAR_FROM_BINDIR,
                            OVALFACE_FACE_HAAR_BUILT, "ovalface_haar_detector", kHaarModuleVersion);
  return module.table<HaarModuleTable>();
}

}  // namespace

std::unique_ptr<FaceDetector> makeHaarDetector(const DetectorOptions& options) {
  FaceDetector* made = nullptr;
  std::string message;
  switch (haarModule().make(&options, &made, &message)) {
    case 0: return std::unique_ptr<FaceDetector>(made);
    case 1: throw UserError(message);
    case 2: throw std::bad_alloc();
    default: throw std::runtime_error(message);
  }
}
