#include "face/registry.h"

#include "face/face_filter.h"
#include "image/user_error.h"

// Every family, one line each, in the order the help and the window list them.
#define OVALFACE_DETECTOR_FAMILIES(FAMILY) \
  FAMILY(hog)                              \
  FAMILY(haar)                             \
  FAMILY(template)                         \
  FAMILY(yunet)                            \
  FAMILY(blazeface)

// The families' declarations, each defined in its own folder.
#define OVALFACE_DECLARE_FAMILY(family) const DetectorDeclaration& family##Declaration();
OVALFACE_DETECTOR_FAMILIES(OVALFACE_DECLARE_FAMILY)

namespace {

// When no detector is named: the first of these that can run here (yunet
// finds the most faces of them all, when its model is found).
constexpr std::string_view kDefaultPreference[] = {"yunet", "hog"};

// The family's detector, with the shared size and count filter after it.
class FilteredDetector final : public FaceDetector {
 public:
  FilteredDetector(std::unique_ptr<FaceDetector> family, const DetectorOptions& options)
      : family_(std::move(family)), options_(options) {}
  std::string_view name() const override { return family_->name(); }
  std::optional<BoxEllipseRule> boxRule() const override { return family_->boxRule(); }
  DetectorResult detect(const Bitmap& picture, const DetectorHook& hook) override {
    DetectorResult result = family_->detect(picture, hook);
    keepFaces(result.faces, options_);
    return result;
  }

 private:
  std::unique_ptr<FaceDetector> family_;
  DetectorOptions options_;
};

}  // namespace

const std::vector<const DetectorDeclaration*>& detectorDeclarations() {
#define OVALFACE_LIST_FAMILY(family) &family##Declaration(),
  static const std::vector<const DetectorDeclaration*> families{OVALFACE_DETECTOR_FAMILIES(OVALFACE_LIST_FAMILY)};
#undef OVALFACE_LIST_FAMILY
  return families;
}

const DetectorDeclaration* findDetectorDeclaration(std::string_view name) {
  for (const DetectorDeclaration* d : detectorDeclarations())
    if (d->name == name) return d;
  return nullptr;
}

DetectorOptions checkDetectorOptions(const std::vector<const DetectorDeclaration*>& detectors,
                                     const std::string& detectorSpelled, const std::vector<GivenOption>& given) {
  return checkDetectorOptions(detectors, detectorDeclarations(), detectorSpelled, given);
}

std::vector<std::string_view> detectorNames() {
  std::vector<std::string_view> names;
  for (const DetectorDeclaration* d : detectorDeclarations()) names.push_back(d->name);
  return names;
}

std::string detectorChoices(std::string_view last) {
  const std::vector<const DetectorDeclaration*>& all = detectorDeclarations();
  std::string choices;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) choices += i + 1 == all.size() ? last : ", ";
    choices += all[i]->name;
  }
  return choices;
}

DefaultDetector defaultDetector() {
  std::string passed;  // why the preferred ones before it cannot run
  for (std::string_view name : kDefaultPreference) {
    const DetectorDeclaration* d = findDetectorDeclaration(name);
    if (!d) continue;
    const Availability a = d->available();
    if (a.available) {
      const std::string why = !passed.empty() ? passed : a.reason.empty() ? "the default" : a.reason;
      return {std::string(name), std::string(name) + ", since " + why};
    }
    passed += (passed.empty() ? "" : "; ") + a.reason;
  }
  // None of them can run: the registry's first, which says why when it is made.
  const std::string first(detectorDeclarations().front()->name);
  return {first, first + ", since " + (passed.empty() ? "no other can run here" : passed)};
}

std::string defaultDetectorRule() {
  std::string rule;
  for (std::size_t i = 0; i < std::size(kDefaultPreference); ++i) {
    rule += std::string(kDefaultPreference[i]);
    if (i + 1 < std::size(kDefaultPreference)) rule += " when it can run here, else ";
  }
  return rule;
}

std::string detectorUnavailable(std::string_view name) {
  const DetectorDeclaration* d = findDetectorDeclaration(name);
  if (!d) return {};
  const Availability a = d->available();
  return a.available ? std::string() : a.reason;
}

std::unique_ptr<FaceDetector> makeDetector(std::string_view name, const DetectorOptions& options) {
  const DetectorDeclaration* d = findDetectorDeclaration(name);
  if (!d) throw UserError("Unknown face detector '" + std::string(name) + "': choose " + detectorChoices());
  DetectorOptions own = options;
  own.values = completeOptionValues(*d, options.values);
  return std::make_unique<FilteredDetector>(d->make(own), own);
}
