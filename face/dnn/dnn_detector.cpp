// ovalface-face-dnn.so: the CNN face detectors' network (see dnn_detector.h).
// Links OpenCV's core, imgproc and dnn only.
#include "face/dnn/dnn_detector.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "face/dnn/cnn_decode.h"
#include "image/plugin.h"
#include "image/user_error.h"

namespace {

// A cv::Mat's sizes as a shape.
std::vector<std::int64_t> shapeOf(const cv::Mat& m) {
  std::vector<std::int64_t> shape;
  for (int i = 0; i < m.dims; ++i) shape.push_back(m.size[i]);
  return shape;
}

class CnnDetector final : public FaceDetector {
 public:
  explicit CnnDetector(const DnnRequest& request)
      : kind_(request.kind),
        options_(request.options),
        rules_(cnnFamilyRules(request.kind.family)),
        ellipse_(request.ellipse),
        floor_(float(request.floor)),
        smallFaces_(request.options.values.has("small-faces") && request.options.values.flag("small-faces")) {
    try {
      net_ = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(request.model->data()), request.model->size());
      outputNames_ = net_.getUnconnectedOutLayersNames();
    } catch (const cv::Exception& e) {
      throw UserError("Cannot load the model " + request.path, "OpenCV's DNN module refused it (" + e.err + ")");
    }
    if (net_.empty() || outputNames_.empty())
      throw UserError("Cannot load the model " + request.path, "OpenCV's DNN module found no network in it");
    // Threads are the process's: a batch's workers all ask for one.
    if (options_.threads > 0) cv::setNumThreads(options_.threads);
  }

  std::string_view name() const override { return familyName(kind_.family); }
  std::optional<BoxEllipseRule> boxRule() const override { return ellipse_; }

  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    DetectorResult result;
    if (picture.empty()) return result;
    if (hook && !hook(DetectorProgress{0, 0})) {
      result.stopped = true;
      return result;
    }
    InputPlacement placement;
    std::vector<CnnFace> faces;
    if (kind_.family == CnnFamily::yunet) {
      fillYunetInput(picture);
      faces = suppressOverlaps(decodeYunet(forward(), input_.size[3], input_.size[2], floor_), rules_.overlap);
    } else {
      // The whole picture, and with small-faces its four corner tiles too;
      // every pass's faces moved to the picture, then blended together.
      const cv::Mat bgr(picture.height(), picture.width(), CV_8UC3, const_cast<std::uint8_t*>(picture.row(0)),
                        picture.rowBytes());
      std::vector<CnnFace> all;
      for (const cv::Rect& part : blazefacePasses(picture.width(), picture.height())) {
        const InputPlacement p = fillBlazefaceInput(bgr(part));
        const bool tile = part.width < picture.width() || part.height < picture.height();
        for (const CnnFace& f : decodeBlazeface(forward(), kind_.side, floor_)) {
          CnnFace c = placeOnPicture(f, p);
          // A tile's face that reaches an edge the tile shares with the rest of
          // the picture may be a part of one: the overlapping passes see it whole.
          if (tile && cutByTile(c, part, picture.width(), picture.height())) continue;
          c.left += float(part.x);
          c.top += float(part.y);
          for (CnnPoint& q : c.points) q.x += float(part.x), q.y += float(part.y);
          all.push_back(std::move(c));
        }
        if (hook && !hook(DetectorProgress{0.2, 0})) {
          result.stopped = true;
          break;
        }
      }
      faces = blendOverlaps(std::move(all), rules_.overlap);
    }
    for (const CnnFace& f : faces) {
      const CnnFace c = placeOnPicture(f, placement);
      const FaceBox box{int(std::lround(c.left)), int(std::lround(c.top)), int(std::lround(c.width)),
                        int(std::lround(c.height))};
      // The sizes and the count asked for are the registry's filter (makeDetector).
      DetectedFace face = faceOfBox(box, ellipse_, c.score);
      for (const CnnPoint& p : c.points) face.landmarks.push_back({p.x, p.y});
      result.faces.push_back(std::move(face));
    }
    if (hook) hook(DetectorProgress{1, int(result.faces.size())});
    return result;
  }

 private:
  // NCHW, BGR 0..255, the picture at the top left and black to the next
  // multiple of 32 on the right and below.
  void fillYunetInput(const Bitmap& picture) {
    const int w = picture.width(), h = picture.height();
    const int paddedW = (w + 31) / 32 * 32, paddedH = (h + 31) / 32 * 32;
    const int sizes[4] = {1, 3, paddedH, paddedW};
    if (input_.dims != 4 || input_.size[2] != paddedH || input_.size[3] != paddedW) input_.create(4, sizes, CV_32F);
    float* planes[3];
    const std::size_t plane = std::size_t(paddedW) * std::size_t(paddedH);
    for (int c = 0; c < 3; ++c) planes[c] = input_.ptr<float>() + std::size_t(c) * plane;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = picture.row(y);
      float* b = planes[0] + std::size_t(y) * std::size_t(paddedW);
      float* g = planes[1] + std::size_t(y) * std::size_t(paddedW);
      float* r = planes[2] + std::size_t(y) * std::size_t(paddedW);
      for (int x = 0; x < w; ++x) {
        b[x] = row[3 * x];
        g[x] = row[3 * x + 1];
        r[x] = row[3 * x + 2];
      }
      std::fill(b + w, b + paddedW, 0.0f);
      std::fill(g + w, g + paddedW, 0.0f);
      std::fill(r + w, r + paddedW, 0.0f);
    }
    for (int c = 0; c < 3; ++c)
      std::fill(planes[c] + std::size_t(h) * std::size_t(paddedW), planes[c] + plane, 0.0f);
  }

  // NHWC, RGB scaled to -1..1, the whole picture scaled into the square and
  // centred, black (-1) around it.
  // The whole picture; with small-faces also four tiles of 0.6 of each side
  // at its corners (they overlap by a fifth of a side, so a face cut by one
  // tile's edge is whole in another or in the whole picture's pass).
  std::vector<cv::Rect> blazefacePasses(int width, int height) const {
    std::vector<cv::Rect> passes{{0, 0, width, height}};
    if (!smallFaces_) return passes;
    const int w = std::max(1, (width * 3 + 4) / 5), h = std::max(1, (height * 3 + 4) / 5);
    for (const int y : {0, height - h})
      for (const int x : {0, width - w}) passes.push_back({x, y, w, h});
    return passes;
  }

  // `face` in the tile's coordinates reaches one of its inner edges.
  static bool cutByTile(const CnnFace& face, const cv::Rect& tile, int width, int height) {
    const float margin = 0.02f * float(std::max(tile.width, tile.height));
    if (tile.x > 0 && face.left < margin) return true;
    if (tile.y > 0 && face.top < margin) return true;
    if (tile.x + tile.width < width && face.left + face.width > float(tile.width) - margin) return true;
    if (tile.y + tile.height < height && face.top + face.height > float(tile.height) - margin) return true;
    return false;
  }

  InputPlacement fillBlazefaceInput(const cv::Mat& bgr) {
    const int side = kind_.side;
    const Letterbox box = letterbox(bgr.cols, bgr.rows, side);
    const bool shrink = box.width < bgr.cols;
    cv::resize(bgr, scaled_, cv::Size(box.width, box.height), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int sizes[4] = {1, side, side, 3};
    if (input_.dims != 4) input_.create(4, sizes, CV_32F);
    // Each byte's value in -1..1, worked out once (a lookup, not a division a channel).
    static const std::array<float, 256> kUnit = [] {
      std::array<float, 256> t{};
      for (int v = 0; v < 256; ++v) t[std::size_t(v)] = float(v) / 127.5f - 1;
      return t;
    }();
    float* data = input_.ptr<float>();
    const std::size_t rowFloats = std::size_t(side) * 3;
    // Black bands above and below, then each row: black, the picture, black.
    std::fill(data, data + std::size_t(box.top) * rowFloats, -1.0f);
    std::fill(data + std::size_t(box.top + box.height) * rowFloats, data + std::size_t(side) * rowFloats, -1.0f);
    for (int y = 0; y < box.height; ++y) {
      const std::uint8_t* row = scaled_.ptr<std::uint8_t>(y);
      float* line = data + std::size_t(y + box.top) * rowFloats;
      std::fill(line, line + std::size_t(box.left) * 3, -1.0f);
      std::fill(line + std::size_t(box.left + box.width) * 3, line + rowFloats, -1.0f);
      float* out = line + std::size_t(box.left) * 3;
      for (int x = 0; x < box.width; ++x) {
        out[3 * x] = kUnit[row[3 * x + 2]];
        out[3 * x + 1] = kUnit[row[3 * x + 1]];
        out[3 * x + 2] = kUnit[row[3 * x]];
      }
    }
    return box.placement;
  }

  std::vector<OutputTensor> forward() {
    try {
      net_.setInput(input_);
      net_.forward(outputs_, outputNames_);
    } catch (const cv::Exception& e) {
      throw UserError("The model cannot run on this picture", "OpenCV's DNN module said: " + e.err);
    }
    std::vector<OutputTensor> tensors;
    for (std::size_t i = 0; i < outputs_.size() && i < outputNames_.size(); ++i) {
      const cv::Mat& m = outputs_[i];
      if (m.depth() != CV_32F || !m.isContinuous())
        throw UserError("The model's output " + outputNames_[i] + " is not a plain array of floats");
      tensors.push_back({outputNames_[i], shapeOf(m), m.ptr<float>(), m.total() * std::size_t(m.channels())});
    }
    return tensors;
  }

  CnnModelKind kind_;
  DetectorOptions options_;
  CnnFamilyRules rules_;
  BoxEllipseRule ellipse_;
  float floor_;
  bool smallFaces_;
  cv::dnn::Net net_;
  std::vector<std::string> outputNames_;
  cv::Mat input_;
  cv::Mat scaled_;
  std::vector<cv::Mat> outputs_;
};

int make(const DnnRequest* request, FaceDetector** out, std::string* message, std::string* reason) {
  return moduleCall([&] { *out = new CnnDetector(*request); }, message, reason);
}

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_dnn_detector() {
  static constexpr DnnModuleTable table{kDnnModuleVersion, make};
  return &table;
}
