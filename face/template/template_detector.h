#pragma once
// The hand-made template rule (face/template/finder.h) behind the detector interface.
#include "face/detector.h"

std::unique_ptr<FaceDetector> makeTemplateDetector(const DetectorOptions& options);
