#pragma once
// CNN face detectors on ONNX models through OpenCV's DNN module: YuNet
// (anchor-free exports, five points a face) and BlazeFace (the 128 front and
// 256 back models, six points a face). The network runs in the module
// ovalface-face-dnn.so (dnn_detector.cpp), opened the first time one is made
// (dnn_loader.cpp); the model is found and recognised here, the outputs decoded
// by cnn_decode.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "face/box_ellipse.h"
#include "face/declaration.h"
#include "face/detector.h"
#include "face/dnn/onnx_model.h"

// The model: the option "model", else the first found in the models folders
// (model_files.h); its description beside it (model_description.h), when
// there is one, gives the ellipse rule and the floor (the option "floor" overrides it). Throws UserError when there is none ("No YuNet model in
// ...; get ..."), when the file is not a model of `family` (naming what it is,
// or listing its inputs and outputs), or when the module cannot be loaded.
std::unique_ptr<FaceDetector> makeCnnDetector(CnnFamily family, const DetectorOptions& options);
std::unique_ptr<FaceDetector> makeYunetDetector(const DetectorOptions& options);
std::unique_ptr<FaceDetector> makeBlazefaceDetector(const DetectorOptions& options);
const DetectorDeclaration& yunetDeclaration();      // dnn_declaration.cpp
const DetectorDeclaration& blazefaceDeclaration();

// Empty when the family's model is found; else why the detector cannot run
// (where it looked, where to get one).
std::string cnnUnavailableReason(CnnFamily family);

// Each family's own floor (least score kept) and overlap rule; a model's
// description file (model_description.h) may give another floor and ellipse.
struct CnnFamilyRules {
  double floor;
  float overlap;  // suppression's intersection over union
  BoxEllipseRule ellipse;
};
// BlazeFace: 0.5 floor, blending suppression above 0.3 overlap. Its boxes are
// squares from the brows to below the lips; the ellipse is eval --fit-ellipse's
// on bench/faces with the back model (9 of 9 faces matched at floor 0.3,
// overlap mean 0.818, worst 0.563). At floor 0.5 it matched 9 of 9 with 2
// false faces (a cat, a coffee cup), at 0.6 8 of 9.
// YuNet: 0.5 floor, plain suppression above 0.3; no YuNet model could be had
// to measure a rule on, so it takes BlazeFace's until a description gives one.
inline CnnFamilyRules cnnFamilyRules(CnnFamily family) {
  constexpr BoxEllipseRule kFitted{-0.025, 0.43, 0.51};
  if (family == CnnFamily::yunet) return {0.5, 0.3f, kFitted};
  return {0.5, 0.3f, kFitted};
}

// What the loader hands the module.
struct DnnRequest {
  CnnModelKind kind;
  std::string path;                        // for messages
  const std::vector<std::uint8_t>* model;  // the file's bytes
  DetectorOptions options;
  double floor = 0;                        // the one in use: the options', the description's or the family's
  BoxEllipseRule ellipse;                  // the description's, or the family's
};

// The module's one entry point, ovalface_dnn_detector(), gives this table.
struct DnnModuleTable {
  int version;  // kDnnModuleVersion
  // 0: made, *out is the caller's; 1: UserError (message, reason); 2: out of
  // memory; 3: another failure (message).
  int (*make)(const DnnRequest* request, FaceDetector** out, std::string* message, std::string* reason);
};
constexpr int kDnnModuleVersion = 2;  // 2: options.values
