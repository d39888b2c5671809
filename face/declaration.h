#pragma once
// What a detector family says of itself, once, in its own folder: its name and
// description, what its score means, what it can give, its options and how to
// make it. The registry (face/registry.h) lists the declarations; the command
// line's options, help and manual page, and the window's detector menu are
// made from them, and one checker (face/option_check.h) checks every value
// given against them. Nothing here names a command-line flag: an option is
// "threshold", and each front end spells it its own way.
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "face/box_ellipse.h"
#include "face/detector.h"

enum class OptionKind {
  integer,  // a whole number in [least, most]
  number,   // a finite number in [least, most]
  choice,   // one of `choices`
  flag,     // given or not ("true" when given)
  text,     // any text
  file,     // one of `choices` (names the family knows), or an existing file
};

struct OptionDeclaration {
  std::string_view name{};          // "min-size", "threshold"
  OptionKind kind = OptionKind::text;
  std::string_view valueName{};     // what the help shows for the value: "PX", "T", "NAME|FILE"
  std::string_view defaultValue{};  // as text; empty: none (the detector's own choice)
  double least = -std::numeric_limits<double>::infinity();  // integer, number
  double most = std::numeric_limits<double>::infinity();
  std::vector<std::string_view> choices{};  // choice, file
  std::string_view what{};          // what a value is, for a range's message: "a score" (from 0 to 1)
  std::string_view help{};          // one line, lower case, no final full stop
};

// Whether a family can run here, and why in one line where there is a why:
// when it cannot, the window's tooltip on its greyed menu entry and the
// command line's message ("no YuNet model in ..."); when it can, what it
// found ("its model /m/yunet.onnx was found", for the default's choice).
struct Availability {
  bool available = true;
  std::string reason{};
};

struct DetectorDeclaration {
  std::string_view name{};         // "hog": what --detector and the window's menu call it
  std::string_view description{};  // one line: "dlib's HOG frontal face detector"
  std::string_view scoreUnit{};    // what a face's score is: "per thousand", "dlib's SVM margin"
  // Where a score is shown as a whole number (the window's labels, a score
  // picture's legend): the score times scoreScale, in scaledUnit (hog's
  // 2.721 is 2721 thousandths).
  double scoreScale = 1;
  std::string_view scaledUnit{};
  // The least score a face is reported with, in scoreUnit, where it is fixed;
  // the window draws it on the score picture's legend.
  std::optional<double> scoreFloor{};
  bool scoreGrid = false;  // fills DetectorResult::scores when asked (a score picture)
  bool landmarks = false;  // gives eyes, nose and mouth points
  // What each landmark is, in the detector's order, for the window's
  // tooltips: "eye", "nose", "mouth corner"...
  std::vector<std::string_view> landmarkNames{};
  // The memory a search takes beyond the picture, bytes a pixel (measured on
  // a 16384 x 16384 picture): the memory budget counts it before a picture is
  // read (picture/budget.h). 0: not measured.
  double workBytesPerPixel = 0;
  // How its boxes become ellipses (measured on bench/faces); none when the
  // family finds ellipses itself.
  std::optional<BoxEllipseRule> ellipse{};
  std::vector<OptionDeclaration> options{};  // its own, beside sharedOptions()
  Availability (*availability)() = nullptr;  // null: always available
  // Makes the detector from checked options: options.values holds every
  // option declared above, valid. Throws UserError when it cannot start.
  std::unique_ptr<FaceDetector> (*make)(const DetectorOptions& options) = nullptr;

  Availability available() const { return availability ? availability() : Availability{}; }
  const OptionDeclaration* option(std::string_view optionName) const;
};

// The options every detector takes, read into DetectorOptions' own fields:
// min-size, max-size, faces, biggest.
const std::vector<OptionDeclaration>& sharedOptions();
