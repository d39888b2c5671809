#pragma once
// find's and evaluate's keyword options: the detectors' declared options as
// Python keywords, with their docstrings and stubs.
#include <string>
#include <vector>

#include "bindings.h"
#include "face/detector.h"

struct DetectorChoice {
  std::vector<std::string> names;  // the detectors (find: one)
  DetectorOptions options;         // checked, every option of those detectors in values
  std::string key;                 // the same names and options give the same key
};

// `detector` None for the default detector, a name, or (evaluate) a list of
// names; `options` the keywords, each a declared option spelled with '_'
// (None or False: not given), and threads. Throws ValueError (the checker's
// message, naming the keyword) for a value refused, TypeError for a keyword
// no detector declares or a value of the wrong type. `function` names the
// caller in the TypeError.
DetectorChoice detectorChoice(const py::object& detector, const py::dict& options, const char* function);

// One option as a keyword, for the docstrings and the stubs.
struct DetectorOptionDoc {
  std::string keyword;   // "min_size"
  std::string type;      // "int | None", "Literal['crcb', 'hsv', 'none']"
  std::string fallback;  // "None", "0", "'crcb'", "False"
  std::string help;
  std::string range;     // "at least 4", "0.0 to 1.0", or empty
};
// The shared options, then the detector's own; ValueError for an unknown detector.
std::vector<DetectorOptionDoc> detectorOptionDocs(const std::string& detector);
// "min_size, max_size, faces, biggest, threshold, no_skin_gate"
std::string optionKeywords(const std::string& detector);

// find's docstring: every detector with its options.
std::string findDoc();
