#pragma once
// The hog model as the detector reads it: from its file (hogModelPath() in
// face/hog/hog_detector.h), once per process, shared by every detector made.
#include <memory>

#include "face/hog/hog_model.h"

// Throws UserError when the file cannot be found, read or is not a model.
std::shared_ptr<const HogModel> sharedHogModel();
