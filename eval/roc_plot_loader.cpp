#include <string>

#include "eval/roc_plot.h"
#include "image/plugin.h"
#include "image/user_error.h"

// The drawing lives in ovalface-eval-plot.so (roc_plot.cpp), opened on the
// first ROC picture.
void writeRocPlot(const std::vector<PlottedCurve>& curves, const std::string& file, int width, int height) {
  using Entry = int (*)(const std::vector<PlottedCurve>*, const char*, int, int, std::string*);
  static const auto entry =
      reinterpret_cast<Entry>(pluginEntry("ROC picture module", "ovalface-eval-plot.so", "ovalface_roc_plot"));
  std::string message;
  if (entry(&curves, file.c_str(), width, height, &message) != 0) throw UserError(message);
}
