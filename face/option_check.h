#pragma once
// The one check of detector option values, against the declarations: kinds,
// ranges, choices, files, min-size against max-size, and an option given
// with a detector that does not declare it. Messages name each option as the
// caller spelled it ("--min-size" on the command line), so every front end
// gets the same checks in its own words.
#include <string>
#include <vector>

#include "face/declaration.h"
#include "image/user_error.h"

// A value that does not fit its declaration; what() names the option as it
// was spelled. The command line treats it as a usage error.
class OptionError : public UserError {
 public:
  using UserError::UserError;
};

struct GivenOption {
  std::string name;     // as declared: "min-size"
  std::string value;    // as given; "true" for a flag
  std::string spelled;  // as the user wrote the name: "--min-size"
};

// The options for the detectors named (one, or several compared side by
// side): DetectorOptions' shared fields from the shared options given, and
// in values every option of those detectors, given or defaulted. An option
// of a family must belong to at least one of `detectors`; detectorSpelled
// is how the caller names its detector choice ("--detector"), for the
// message that says which of the `known` detectors an option belongs to
// (face/registry.h gives the form that knows every family).
DetectorOptions checkDetectorOptions(const std::vector<const DetectorDeclaration*>& detectors,
                                     const std::vector<const DetectorDeclaration*>& known,
                                     const std::string& detectorSpelled, const std::vector<GivenOption>& given);

// One value against its declaration; returns it as the family reads it.
std::string checkOptionValue(const OptionDeclaration& option, const std::string& value, const std::string& spelled);

// values completed for one family: each of its options checked where set
// (to anything but its default: an empty default means "the detector's
// own"), its default where not (makeDetector calls it).
OptionValues completeOptionValues(const DetectorDeclaration& detector, const OptionValues& values);
