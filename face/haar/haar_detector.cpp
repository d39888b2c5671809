// ovalface-face-haar.so: OpenCV's cascade classifier (see haar_detector.h).
#include "face/haar/haar_detector.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "face/haar/haar_declaration.h"
#include "image/plugin.h"
#include "image/user_error.h"

#ifndef OVALFACE_OPENCV_DATA
#define OVALFACE_OPENCV_DATA "/usr/share/opencv4"
#endif

namespace {

// Scale step and neighbour count (kHaarMinNeighbours), as OpenCV's own face
// example uses them.
constexpr double kScaleFactor = 1.1;
// The cascades' own window (24 px for Haar, 24 for LBP) is the least box.
constexpr int kWindow = 24;

// The cascade file for the option "cascade": empty gives the default
// (haarcascade_frontalface_default.xml); "default", "alt", "alt2", "alt_tree",
// "lbp" and "lbp_improved" name opencv-data's frontal face cascades; anything
// else is a file. Throws UserError for a name that is neither.
std::string haarCascadePath(const std::string& cascade) {
  const std::string name = cascade.empty() ? "default" : cascade;
  for (const NamedCascade& c : kHaarCascades)
    if (name == c.name) return std::string(OVALFACE_OPENCV_DATA) + "/" + c.file;
  std::error_code ec;
  if (std::filesystem::is_regular_file(name, ec)) return name;
  std::string names;
  for (const NamedCascade& c : kHaarCascades) names += std::string(names.empty() ? "" : ", ") + c.name;
  throw UserError("Unknown face cascade '" + name + "': name one of " + names + ", or a cascade file");
}

class HaarDetector final : public FaceDetector {
 public:
  explicit HaarDetector(const DetectorOptions& options) : options_(options) {
    if (options_.minSize < 0 || options_.maxSize < 0 || options_.maxFaces < 0)
      throw UserError("Face sizes and counts cannot be negative");
    const std::string path = haarCascadePath(options.values.text("cascade"));
    bool loaded = false;
    try {
      loaded = cascade_.load(path);
    } catch (const cv::Exception&) {
      loaded = false;
    }
    if (!loaded || cascade_.empty()) throw UserError("Cannot load the face cascade " + path);
  }

  std::string_view name() const override { return "haar"; }
  std::optional<BoxEllipseRule> boxRule() const override { return kHaarEllipse; }

  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    DetectorResult result;
    if (picture.empty()) return result;
    if (hook && !hook(DetectorProgress{0, 0})) {
      result.stopped = true;
      return result;
    }
    cv::Mat bgr(picture.height(), picture.width(), CV_8UC3, const_cast<std::uint8_t*>(picture.row(0)),
                picture.rowBytes());
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    // A box of width w holds a face of about 0.45 w half-width.
    const int least = options_.minSize > 0 ? std::max(kWindow, int(options_.minSize / kHaarEllipse.halfWidth)) : kWindow;
    const int most = options_.maxSize > 0 ? int(options_.maxSize / kHaarEllipse.halfWidth) + 1 : 0;
    std::vector<cv::Rect> boxes;
    std::vector<int> neighbours;
    cascade_.detectMultiScale(grey, boxes, neighbours, kScaleFactor, kHaarMinNeighbours, 0, cv::Size(least, least),
                              cv::Size(most, most));
    std::vector<std::size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return neighbours[a] > neighbours[b]; });
    for (std::size_t i : order) {
      const cv::Rect& r = boxes[i];
      result.faces.push_back(faceOfBox(FaceBox{r.x, r.y, r.width, r.height}, kHaarEllipse, neighbours[i]));
    }
    if (hook) hook(DetectorProgress{1, int(result.faces.size())});
    return result;
  }

 private:
  DetectorOptions options_;
  cv::CascadeClassifier cascade_;
};

int make(const DetectorOptions* options, FaceDetector** out, std::string* message) {
  return moduleCall([&] { *out = new HaarDetector(*options); }, message);
}

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_haar_detector() {
  static constexpr HaarModuleTable table{kHaarModuleVersion, make};
  return &table;
}
