#pragma once
// The one place that knows every detector family. The window and the command
// line list the declarations (face/declaration.h), check what the user gave
// against them (face/option_check.h) and call makeDetector(name,
// options)->detect(picture, hook).
//
// A new family is a folder and one line here:
//  - face/NAME/ with a CMakeLists.txt (face/CMakeLists.txt takes in every
//    folder that has one) adding its sources to ovalface_face, or its module;
//  - in it, a declaration: `const DetectorDeclaration& NAMEDeclaration()`
//    with its name, description, score, capabilities, options, availability
//    and make function (face/hog/hog_declaration.cpp is one);
//  - its line in OVALFACE_DETECTOR_FAMILIES (face/registry.cpp), in the order
//    the help and the window list them (and its place in kDefaultPreference
//    there when it should be the default where it can run).
// The command line's options, help, usage lines and manual page and the
// window's "Find faces with" menu then show it; nothing else names it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "face/declaration.h"
#include "face/detector.h"
#include "face/option_check.h"

// Every family's declaration, in the registry's order.
const std::vector<const DetectorDeclaration*>& detectorDeclarations();
// The declaration named so; null for an unknown name.
const DetectorDeclaration* findDetectorDeclaration(std::string_view name);
std::vector<std::string_view> detectorNames();
// "hog, haar, template" (or with `last` before the last: "hog, haar or template").
std::string detectorChoices(std::string_view last = ", ");

// face/option_check.h's check of the options given for the detectors named,
// against every family of the registry (so an option of another family is
// said to be that family's).
DetectorOptions checkDetectorOptions(const std::vector<const DetectorDeclaration*>& detectors,
                                     const std::string& detectorSpelled, const std::vector<GivenOption>& given);

// Empty when the detector can run here; else why not, in a sentence's words
// (the CNNs: "no YuNet model in <folders>; get ..."). Unknown names are "".
std::string detectorUnavailable(std::string_view name);

// The detector used when none is named, chosen on merit at run time: the
// first of the registry's order of preference that can run here (yunet when
// its model is found, else hog); and why, in a sentence's words ("hog, since
// no YuNet model in ..."). defaultDetectorRule() says the rule itself, the
// same on every machine: "yunet when it can run here, else hog".
struct DefaultDetector {
  std::string name;
  std::string why;
};
DefaultDetector defaultDetector();
std::string defaultDetectorRule();

// Makes the detector named: the shared options of `options` as they are,
// its own options (options.values) checked and completed with their defaults
// (an OptionError names a value that does not fit). Throws UserError naming
// the choices for an unknown name, and the family's UserError when it cannot
// start here (its model is missing). The detector it gives applies the size
// and count filter (face/face_filter.h) to what the family finds. A detector
// may be reused for many pictures (a batch loads its model once).
std::unique_ptr<FaceDetector> makeDetector(std::string_view name, const DetectorOptions& options);
