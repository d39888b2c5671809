/*
 * Adapts the finder to the common detector interface: the constructor translates the general
 * options into finder options once, and detect runs findFaces with them and converts progress and
 * faces.
 */
#include "face/template/template_detector.h"

#include <algorithm>

#include "face/template/finder.h"

namespace {

// The declared choice, checked before the detector is made.
SkinModel skinModel(const std::string& name) {
  if (name == "hsv") return SkinModel::hsv;
  if (name == "none") return SkinModel::none;
  return SkinModel::crcb;
}

class TemplateDetector final : public FaceDetector {
 public:
  explicit TemplateDetector(const DetectorOptions& options) : options_(options) {
    finder_.skin = skinModel(options.values.text("skin"));
    // Without a positive minimum the finder's own default stays. A maximum of 0 is passed on and
    // means half the shorter side.
    if (options.minSize > 0) finder_.minSize = options.minSize;
    finder_.maxSize = options.maxSize;
    finder_.maxFaces = options.maxFaces;
  }

  std::string_view name() const override { return "template"; }

  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    FinderHook finderHook;
    if (hook)
      finderHook = [&hook](const FinderProgress& p) {
        // Moves per level, not per row: throughout level 3 of 10 it is 0.3, and it never reaches
        // 1.
        const double fraction = p.levels > 0 ? double(p.level) / p.levels : 0;
        return hook(DetectorProgress{std::clamp(fraction, 0.0, 1.0), p.faces});
      };
    FinderResult found = findFaces(picture, finder_, finderHook, options_.wantScores);
    DetectorResult result;
    result.stopped = found.stopped;
    result.scores = std::move(found.scores);
    // The box counts the centre pixel once: half-width 12 at x = 100 starts at 88 and is 25 wide.
    for (const FoundFace& f : found.faces)
      result.faces.push_back({f.x, f.y, f.radius, f.height, double(f.score),
                              FaceBox{f.x - f.radius, f.y - f.height, 2 * f.radius + 1, 2 * f.height + 1}, {}});
    return result;
  }

 private:
  DetectorOptions options_;
  FinderOptions finder_;
};

}  // namespace

std::unique_ptr<FaceDetector> makeTemplateDetector(const DetectorOptions& options) {
  return std::make_unique<TemplateDetector>(options);
}
