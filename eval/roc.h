#pragma once
// FDDB's ROC curves of one detector over a set of pictures.
//
// Every distinct detection score is a threshold; at a threshold a picture keeps
// the detections scoring at least that much and pairs them with its annotated
// faces (eval/fddb.h: matchOverlaps). A pair whose overlap exceeds one half is
// a true positive of the discrete score; the continuous score adds up the
// overlaps of all pairs; every kept detection that is not a discrete true
// positive is a false positive (of both curves). A picture without detections
// adds the threshold DBL_MAX (at which nothing is kept), as FDDB's program does.
//
// The files are those of FDDB's program, row for row (thresholds rising):
//   DiscROC.txt: true positive rate, false positives, threshold
//   ContROC.txt: continuous true positive rate, false positives
// numbers written as a C++ stream writes a double by default (6 significant digits).
#include <string>
#include <vector>

// One picture's counts when the detections scoring threshold or more are kept.
struct RocPoint {
  double threshold = 0;
  double truePositives = 0;  // discrete: pairs overlapping by more than one half
  double continuous = 0;     // sum of the pairs' overlaps
  double falsePositives = 0;
};

// The points of one picture: overlaps[i][j] is the overlap of detection i with
// annotated face j, scores[i] the detection's score. One point per distinct
// score, rising; one point at DBL_MAX when there is no detection.
std::vector<RocPoint> picturePoints(const std::vector<std::vector<double>>& overlaps,
                                    const std::vector<double>& scores);

class RocCurve {
 public:
  // Adds a picture with `faces` annotated faces and its points (picturePoints).
  void add(int faces, const std::vector<RocPoint>& points);
  int faces() const { return faces_; }
  // The summed points, one per threshold of any picture, thresholds rising.
  std::vector<RocPoint> rows() const;
  std::string discreteText() const;    // DiscROC.txt
  std::string continuousText() const;  // ContROC.txt

 private:
  int faces_ = 0;
  std::vector<std::vector<RocPoint>> pictures_;
};
