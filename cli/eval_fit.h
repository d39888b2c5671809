#pragma once
// eval --fit-ellipse: the boxes each detector reported on the set, kept per
// picture as eval runs, then each detector's box-to-ellipse rule fitted to
// the annotations (eval/ellipse_fit.h) and printed beside the rule in use.
#include <optional>
#include <string>
#include <vector>

#include "eval/ellipse_fit.h"
#include "face/box_ellipse.h"

class Progress;

class EllipseFits {
 public:
  struct Detector {
    std::string name;
    std::optional<BoxEllipseRule> rule;  // FaceDetector::boxRule()
  };
  // One fit per detector, in eval's order. Throws UsageError for a detector
  // without boxes, and for `description` (a file to write the fitted rule
  // into) with other than one detector; UserError for a description already
  // there that cannot be read.
  EllipseFits(const std::vector<Detector>& detectors, std::string description);

  // What detector `d` found on one picture every detector finished.
  void add(std::size_t d, const std::vector<TEllipse>& annotated, int width, int height,
           const std::vector<DetectedFace>& faces);

  // A JSON line per detector (the fitted rule and the rule in use, each with
  // faces matched and the matched faces' mean and worst overlap), notes on
  // stderr, and the description file when one was asked for. Returns 1 when
  // that file could not be written for want of a fit, else 0.
  int finish(const std::string& annotationFile, Progress& progress) const;

 private:
  struct Fit {
    std::string name;
    BoxEllipseRule inUse;
    std::vector<FitPicture> pictures;
    std::vector<std::vector<TEllipse>> reported;  // the detector's own ellipses
  };
  std::vector<Fit> fits_;
  std::string description_;
};
