#pragma once
// The hog detector's model in the form the scan runs it: the window geometry,
// each filter whole and as its separable terms, the biases, the overlap rule
// of the final suppression and the pyramid's limits. The model file holds
// exactly this (written at build time by hog_model_writer from dlib's header
// model), so reading it at run time is a copy of numbers: no decoding of
// dlib's detector and no factorisation of the filters.
#include <string>
#include <string_view>
#include <vector>

#include "face/hog/hog_scan.h"

struct HogModel {
  HogGeometry geometry;
  std::vector<HogFilter> filters;
  // dlib's test_box_overlap: two boxes overlap when their intersection over
  // union exceeds iou, or either covers more than `covered` of the other.
  double overlapIou = 0.5;
  double overlapCovered = 1.0;
  unsigned long minLevelWidth = 0;  // the pyramid stops below these
  unsigned long minLevelHeight = 0;
  unsigned long maxLevels = 0;
};

// The file's bytes for a model.
std::string hogModelBytes(const HogModel& model);
// The model a file's bytes hold; throws std::runtime_error saying what is
// wrong with them (not a model file, cut short, sizes out of range).
HogModel hogModelFromBytes(std::string_view bytes);
