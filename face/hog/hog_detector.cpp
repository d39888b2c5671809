#include "face/hog/hog_detector.h"

#include <algorithm>
#include <string>

#include <dlib/image_transforms/interpolation.h>

#include "face/hog/hog_declaration.h"
#include "face/hog/hog_gate.h"
#include "face/hog/hog_levels.h"
#include "face/hog/hog_model_file.h"
#include "face/hog/hog_resize.h"
#include "face/hog/hog_windows.h"
#include "face/option_check.h"
#include "image/parallel.h"
#include "image/user_error.h"

namespace {

// The detector's 80 x 80 window holds a face whose ellipse is about 38 px
// half-width (face/hog/hog_declaration.h: 0.47 of the box's width).
constexpr double kWindowHalfWidth = kHogEllipse.halfWidth * 80;
// Default least face half-width: one doubling of the picture, as dlib's
// example does, finds faces from about 19 px.
constexpr int kDefaultMinSize = 20;
// The picture is doubled at most this often, and never beyond this many pixels.
constexpr int kMaxDoublings = 3;
constexpr long kMaxScanPixels = 1L << 27;
constexpr int kMostScanThreads = 6;

// The vector levels run the wide scan (same responses as dlib's AVX2 build,
// bit for bit); dlib's own code where a model needs its whole-filter form.
// The baseline is dlib's own code throughout: the plain reference.
#if defined(__x86_64__) && defined(__GNUC__)
void scanAvx2(const HogScanJob& job) {
  if (!hogFastScanAvx2(job)) hogScanAvx2(job);
}
void scanAvx512(const HogScanJob& job) {
  if (!hogFastScanAvx512(job)) hogScanAvx512(job);
}
#else
void scanAvx2(const HogScanJob& job) { hogScanAvx2(job); }
void scanAvx512(const HogScanJob& job) { hogScanAvx512(job); }
#endif

HogScanFunction scanFor(VectorLevel level) {
  switch (level) {
    case VectorLevel::baseline: return hogScanBaseline;
    case VectorLevel::avx2: return scanAvx2;
    case VectorLevel::avx512: return scanAvx512;
  }
  return hogScanBaseline;
}

// The picture in grey: dlib's grey of an RGB pixel, the mean of its three
// channels rounded down, in a loop the compiler vectorises.
dlib::array2d<unsigned char> greyOf(const Bitmap& picture) {
  dlib::array2d<unsigned char> grey(picture.height(), picture.width());
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* p = picture.row(y);
    unsigned char* g = &grey[y][0];
    for (int x = 0; x < picture.width(); ++x)
      g[x] = static_cast<unsigned char>((unsigned(p[3 * x]) + unsigned(p[3 * x + 1]) + unsigned(p[3 * x + 2])) / 3);
  }
  return grey;
}

// How often the picture is doubled for the least face size asked.
int doublingsFor(const Bitmap& picture, int minSize) {
  int doublings = 0;
  long pixels = long(picture.width()) * picture.height();
  while (doublings < kMaxDoublings && kWindowHalfWidth / double(1 << doublings) > minSize &&
         pixels * 4 <= kMaxScanPixels) {
    ++doublings;
    pixels *= 4;
  }
  return doublings;
}

class HogDetector final : public FaceDetector {
 public:
  HogDetector(const DetectorOptions& options, VectorLevel level)
      : options_(options), model_(sharedHogModel()), level_(level) {
    if (!vectorLevelSupported(level_))
      throw UserError(std::string("This processor cannot run the ") + vectorLevelName(level_) + " code");
    if (options_.minSize < 0 || options_.maxSize < 0 || options_.maxFaces < 0)
      throw UserError("Face sizes and counts cannot be negative");
  }

  std::string_view name() const override { return "hog"; }
  std::optional<BoxEllipseRule> boxRule() const override { return kHogEllipse; }

  // grey -> pyramid -> levels on the pool -> suppression -> faces.
  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    DetectorResult result;
    if (picture.empty()) return result;
    const HogModel& model = *model_;
    const int minSize = options_.minSize > 0 ? options_.minSize : kDefaultMinSize;
    const int doublings = doublingsFor(picture, minSize);
    dlib::array2d<unsigned char> grey = greyOf(picture);
    for (int i = 0; i < doublings; ++i) hogDoubleLevel(grey, scanThreads(), wideResize());

    PyramidScan how;
    how.model = &model;
    how.scan = scanFor(level_);
    how.threshold = options_.values.number("threshold");
    how.wantScores = options_.wantScores;
    how.wideResize = wideResize();
    how.threads = scanThreads();
    how.doublings = doublings;
    if (!options_.values.flag("no-skin-gate")) how.skin = [&] { return skinOf(picture, doublings); };
    // Progress: the pyramid's pixels scanned; painting the score picture costs
    // about as much again (each level's windows paint about as many pixels)
    // and takes the second half.
    const double scanShare = options_.wantScores ? 0.5 : 1.0;
    if (hook) how.goOn = [&](double done) { return hook(DetectorProgress{scanShare * done, 0}); };
    const PyramidHits hits = hogScanPyramid(std::move(grey), how);
    result.stopped = hits.stopped;

    const std::vector<HogWindow> kept = hogSuppressOverlaps(hogMergedWindows(hits.levels, model), model);
    if (options_.wantScores)
      result.scores = hogScoreGrid(picture.width(), picture.height(), hits.levels, model.geometry.cellSize, doublings,
                                   [&](double painted) {
                                     if (!hook || hook(DetectorProgress{scanShare + (1 - scanShare) * painted, 0}))
                                       return true;
                                     result.stopped = true;
                                     return false;
                                   });
    result.faces = facesOf(kept, doublings);
    return result;
  }

 private:
  // The skin gate, on pictures with colour only. A colour picture with no
  // skin anywhere (a strong colour cast, a tinted photo) would lose every
  // face to the gate: there it stands aside too.
  std::unique_ptr<SkinIntegral> skinOf(const Bitmap& picture, int doublings) const {
    if (hogColouredShare(picture) < kHogColouredShare) return nullptr;
    auto skin = std::make_unique<SkinIntegral>(picture, kHogSkinRule);
    const long smallestWindow = (model_->geometry.boxCols * model_->geometry.cellSize) >> doublings;
    if (!skin->anyBoxReaches(smallestWindow, kHogSkinShare)) return nullptr;
    return skin;
  }

  // The kept windows back in the picture's own pixels, as ellipses (the
  // registry's filter keeps the sizes and the count asked for).
  std::vector<DetectedFace> facesOf(const std::vector<HogWindow>& kept, int doublings) const {
    std::vector<DetectedFace> faces;
    for (const HogWindow& w : kept) {
      dlib::rectangle r(w.left, w.top, w.right, w.bottom);
      for (int i = 0; i < doublings; ++i) r = dlib::pyramid_down<2>().rect_down(r);
      const FaceBox box{int(r.left()), int(r.top()), int(r.width()), int(r.height())};
      faces.push_back(faceOfBox(box, kHogEllipse, w.confidence));
    }
    return faces;
  }

  // Asked for: as asked. Otherwise every core the process may use, up to
  // kMostScanThreads: the largest level is about a third of the scan, so
  // more threads only wait for it, each with its own buffers to fill
  // (grace_hopper on 15 cores: 16 ms wall with 6 threads, 18 ms and a third
  // more CPU with 15).
  int scanThreads() const {
    return options_.threads > 0 ? options_.threads : std::min(threadCount(kAllCores), kMostScanThreads);
  }

  // The resize's eight-wide code (same values) with the AVX2 and AVX-512
  // scans; the baseline keeps dlib's four-wide code.
  bool wideResize() const { return level_ != VectorLevel::baseline; }

  DetectorOptions options_;
  std::shared_ptr<const HogModel> model_;
  VectorLevel level_;
};

}  // namespace

std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options, VectorLevel level) {
  DetectorOptions own = options;
  own.values = completeOptionValues(hogDeclaration(), options.values);
  return std::make_unique<HogDetector>(own, level);
}

std::unique_ptr<FaceDetector> makeHogDetector(const DetectorOptions& options) {
  return makeHogDetector(options, bestVectorLevel());
}
