#pragma once
// One picture of the ROC curves of several detectors, drawn with Qt Charts
// off screen: true positive rate against false positives, the discrete score
// as a solid line and the continuous score dashed, one colour per detector.
#include <string>
#include <vector>

#include "eval/roc.h"

struct PlottedCurve {
  std::string name;
  std::string colour;  // "#rrggbb"
  std::vector<RocPoint> rows;
  int faces = 0;
};

// Writes the picture to `file` (.png or .bmp). Needs no display: without a
// Qt application it makes one on the offscreen platform for the drawing.
// Throws UserError when the file cannot be written.
void writeRocPlot(const std::vector<PlottedCurve>& curves, const std::string& file, int width = 900,
                  int height = 600);
