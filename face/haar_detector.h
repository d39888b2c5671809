#pragma once
// OpenCV's cascade classifier (Haar or LBP features) behind the detector
// interface, with the cascades of opencv-data.
#include <string>

#include "face/detector.h"

std::unique_ptr<FaceDetector> makeHaarDetector(const DetectorOptions& options);

// The cascade file for DetectorOptions::cascade: empty gives the default
// (haarcascade_frontalface_default.xml); "default", "alt", "alt2", "alt_tree",
// "lbp" and "lbp_improved" name opencv-data's frontal face cascades; anything
// else is a file. Throws UserError for a name that is neither.
std::string haarCascadePath(const std::string& cascade);
