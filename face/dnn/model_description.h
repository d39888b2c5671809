#pragma once
// The small description file beside a model (face.onnx.json beside
// face.onnx): how the model's boxes become the upright ellipses faces are
// annotated with, and the floor below which its scores are not faces.
//
//   {
//     "ellipse": {"down": 0.05, "halfWidth": 0.5, "halfHeight": 0.62},
//     "floor": 0.6,
//     "measured": "faces.txt: 60 of 65 faces matched, overlap mean 0.83, worst 0.61"
//   }
//
// Every field may be left out, and what is left out keeps the family's
// default; "ellipse", when given, has all three factors. "measured" is free
// text (eval --fit-ellipse writes what the rule was fitted on). Any other key
// is refused, so a misspelt factor never passes for the default.
#include <optional>
#include <string>
#include <string_view>

#include "face/box_ellipse.h"

struct ModelDescription {
  BoxEllipseRule ellipse;
  std::optional<double> floor;  // left empty in `defaults`, stays empty unless the file gives one
  std::string measured;
  std::string file;  // the description read, or empty when the defaults stand
};

// The limits a description's values must keep: the centre moves by at most
// one box height either way, each half-axis is above 0 and at most two box
// sides, and the floor is a score from 0 to 1.
constexpr double kMostCentreShift = 1;
constexpr double kLongestHalfAxis = 2;

// `model` + ".json".
std::string modelDescriptionPath(const std::string& model);

// The description of `model`, read from modelDescriptionPath(model) when that
// file exists, otherwise `defaults` as they are. Throws UserError naming the
// file (and the field) for a file that cannot be read or holds a bad value.
ModelDescription readModelDescription(const std::string& model, const ModelDescription& defaults);
// The same for the description file itself.
ModelDescription readDescriptionFile(const std::string& file, const ModelDescription& defaults);

// The same from the file's text; `name` is the file's name in messages.
ModelDescription parseModelDescription(std::string_view text, const std::string& name,
                                       const ModelDescription& defaults);

// The text of a description: the ellipse, the floor when there is one, and
// `measured` when it is not empty; parseModelDescription reads it back the same.
std::string modelDescriptionText(const ModelDescription& description);
