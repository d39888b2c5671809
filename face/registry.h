#pragma once
// The one place that knows every detector family: the window and the command
// line call makeDetector(name, options)->detect(picture, hook) and nothing else.
#include <memory>
#include <string_view>
#include <vector>

#include "face/detector.h"

// "hog" (default), "haar" or "template"; throws UserError naming the choices
// for anything else. A detector may be reused for many pictures (a batch loads
// its model once).
std::unique_ptr<FaceDetector> makeDetector(std::string_view name, const DetectorOptions& options);
std::vector<std::string_view> detectorNames();
