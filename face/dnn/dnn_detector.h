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
#include "face/detector.h"
#include "face/dnn/onnx_model.h"

// The model: options.model, else the first found in the models folders
// (model_files.h); its description beside it (model_description.h), when
// there is one, gives the ellipse rule and the floor (--floor overrides it). Throws UserError when there is none ("No YuNet model in
// ...; get ..."), when the file is not a model of `family` (naming what it is,
// or listing its inputs and outputs), or when the module cannot be loaded.
std::unique_ptr<FaceDetector> makeCnnDetector(CnnFamily family, const DetectorOptions& options);
std::unique_ptr<FaceDetector> makeYunetDetector(const DetectorOptions& options);
std::unique_ptr<FaceDetector> makeBlazefaceDetector(const DetectorOptions& options);

// Empty when the family's model is found; else why the detector cannot run
// (where it looked, where to get one).
std::string cnnUnavailableReason(CnnFamily family);

// Each family's own floor (least score kept) and overlap rule.
struct CnnFamilyRules {
  double floor;
  float overlap;  // suppression's intersection over union
  BoxEllipseRule ellipse;
};
// YuNet: 0.5 floor, plain suppression above 0.3 overlap. Its boxes run from
// the brows to the chin, cheek to cheek; the annotated ellipse reaches the
// hairline. BlazeFace: 0.6 floor, blending suppression above 0.3; its boxes
// are squares from the brows to the chin.
inline CnnFamilyRules cnnFamilyRules(CnnFamily family) {
  if (family == CnnFamily::yunet) return {0.5, 0.3f, {0.0, 0.5, 0.65}};
  return {0.6, 0.3f, {0.0, 0.5, 0.65}};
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
constexpr int kDnnModuleVersion = 1;
