#pragma once
// OpenCV's cascade classifier (Haar or LBP features) behind the detector
// interface, with the cascades of opencv-data. It lives in the module
// ovalface-face-haar.so (haar_detector.cpp), opened the first time a haar
// detector is made (haar_loader.cpp), so a process that never uses it never
// loads OpenCV.
#include <string>

#include "face/declaration.h"
#include "face/detector.h"

// Throws UserError for options or a cascade it cannot use, or UserError("Cannot
// load the haar detector module <path>: <reason>") when the module is missing.
std::unique_ptr<FaceDetector> makeHaarDetector(const DetectorOptions& options);
const DetectorDeclaration& haarDeclaration();

// The module's one entry point, ovalface_haar_detector(), gives this table.
struct HaarModuleTable {
  int version;  // kHaarModuleVersion
  // 0: made, *out is the caller's; 1: UserError (message); 2: out of memory;
  // 3: another failure (message).
  int (*make)(const DetectorOptions* options, FaceDetector** out, std::string* message);
};
constexpr int kHaarModuleVersion = 2;  // 2: options.values
