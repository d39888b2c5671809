#pragma once
// One picture of the ROC curves of several detectors, drawn with Qt Charts
// off screen: true positive rate against false positives, the discrete score
// as a solid line and the continuous score dashed and lighter, one colour per
// detector, every point marked, a curve with no point named so in the legend.
#include <string>
#include <vector>

#include "eval/roc.h"

struct PlottedCurve {
  std::string name;
  std::string colour;  // "#rrggbb"
  std::vector<RocPoint> rows;
  int faces = 0;
};

// A curve's entry in the picture's legend: "hog, discrete", and why nothing
// is drawn when a curve has no point ("template, continuous: no face found,
// no curve").
inline std::string rocCurveLabel(const PlottedCurve& c, bool continuous) {
  std::string label = c.name + (continuous ? ", continuous" : ", discrete");
  if (c.faces <= 0) return label + ": no annotated face, no curve";
  if (c.rows.empty()) return label + ": no face found, no curve";
  return label;
}

// Writes the picture to `file` (.png or .bmp). Needs no display: without a
// Qt application it makes one on the offscreen platform for the drawing.
// Throws UserError when the file cannot be written.
void writeRocPlot(const std::vector<PlottedCurve>& curves, const std::string& file, int width = 900,
                  int height = 600);
