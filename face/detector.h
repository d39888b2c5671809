#pragma once
// Every way of finding faces behind one small interface: a picture in; faces
// out, each an upright ellipse with its score and the box the detector found it
// in; progress and stop through one hook. These are the types every detector
// family shares; face/registry.h makes a detector by name.
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/bitmap.h"

// An axis-aligned box in picture pixels: left, top, width, height.
struct FaceBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// A point the detector marks on a face (a CNN's eyes, nose, mouth corners...), picture pixels.
struct FacePoint {
  double x = 0;
  double y = 0;
};

struct DetectedFace {
  int x = 0;          // ellipse centre, picture coordinates
  int y = 0;
  int radius = 0;     // half-width
  int height = 0;     // half-height
  double score = 0;   // the detector's own score (larger is better)
  FaceBox box;        // what the detector reported, before it became an ellipse
  std::vector<FacePoint> landmarks{};  // the CNNs' points, in the model's order; empty for the others
};

// The checked values of a family's own options, by the names its declaration
// gives them (face/declaration.h): "threshold" -> "-0.5". makeDetector checks
// what is set here and fills in every declared default, so a family reads
// each of its options knowing it is there and valid.
class OptionValues {
 public:
  void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
  bool has(std::string_view name) const { return values_.find(name) != values_.end(); }
  // Throws std::logic_error for a name that was never set (a name the family
  // does not declare).
  // (Inline: the families in modules read them too.)
  const std::string& text(std::string_view name) const {
    const auto at = values_.find(name);
    if (at == values_.end()) throw std::logic_error("no value for the detector option " + std::string(name));
    return at->second;
  }
  double number(std::string_view name) const {
    const std::string& value = text(name);
    const char* first = value.data() + (!value.empty() && value.front() == '+' ? 1 : 0);
    double number = 0;
    const auto [end, error] = std::from_chars(first, value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size())
      throw std::logic_error("the detector option " + std::string(name) + " holds no number");
    return number;
  }
  bool flag(std::string_view name) const { return text(name) == "true"; }  // "true" when given
  const std::map<std::string, std::string, std::less<>>& all() const { return values_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

struct DetectorOptions {
  // What every detector takes (face/declaration.h: sharedOptions()).
  int minSize = 0;          // least face half-width to find, pixels; 0: the detector's default
  int maxSize = 0;          // largest half-width; 0: no bound
  int maxFaces = 0;         // at most this many faces, best first; 0: all
  bool biggest = false;     // only the largest face
  // Each family's own options (its declaration's), as text.
  OptionValues values;
  int threads = 0;          // 0: every core; results are the same for any count
  bool wantScores = false;  // fill DetectorResult::scores where the detector can
};

struct DetectorProgress {
  double fraction = 0;  // 0..1 of the work done
  int faces = 0;        // faces kept so far
};
// Called now and then on the calling thread; return false to stop. A stopped
// run returns what it found so far with stopped set.
using DetectorHook = std::function<bool(const DetectorProgress&)>;

// A detector's response per picture position (best over sizes), per thousand;
// -1 where it tried nothing.
struct ScoreGrid {
  int width = 0;
  int height = 0;
  std::vector<std::int16_t> best;
  std::int16_t at(int x, int y) const { return best[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

struct DetectorResult {
  std::vector<DetectedFace> faces;  // best first
  bool stopped = false;
  ScoreGrid scores;                   // when asked for and available
};

// How a detector's box becomes the face's upright ellipse (face/box_ellipse.h):
// the centre moves down from the box's centre, the half-axes are fractions of
// the box's sides.
struct BoxEllipseRule {
  double down = 0;       // centre below the box's centre, in box heights
  double halfWidth = 0;  // in box widths
  double halfHeight = 0; // in box heights
};

class FaceDetector {
 public:
  virtual ~FaceDetector() = default;
  virtual std::string_view name() const = 0;
  // Throws UserError for a picture or options it cannot use.
  virtual DetectorResult detect(const Bitmap& picture, const DetectorHook& hook = {}) = 0;
  // The rule this detector turns its boxes into ellipses by; nothing for one
  // that finds ellipses itself.
  virtual std::optional<BoxEllipseRule> boxRule() const { return std::nullopt; }
};
