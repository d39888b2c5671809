#pragma once
// The one place that knows every detector family: the window and the command
// line call makeDetector(name, options)->detect(picture, hook) and nothing else.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "face/detector.h"

// "hog", "haar", "template", "yunet" or "blazeface"; throws UserError naming the choices
// for anything else. A detector may be reused for many pictures (a batch loads
// its model once).
std::unique_ptr<FaceDetector> makeDetector(std::string_view name, const DetectorOptions& options);
std::vector<std::string_view> detectorNames();

// Empty when the detector can run here; else why not, in a sentence's words
// (the CNNs: "no YuNet model in <folders>; get ..."). Unknown names are "".
std::string detectorUnavailable(std::string_view name);

// The detector used when none is named: yunet when its model is found (the
// most faces found of them all), else hog; and why, in a sentence's words
// ("hog, since no YuNet model in ...").
struct DefaultDetector {
  std::string name;
  std::string why;
};
DefaultDetector defaultDetector();
