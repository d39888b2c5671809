// The detectors' declarations, the one checker of option values, and what
// every detector shares after finding: the size and count filter and
// overlap suppression.
#include <gtest/gtest.h>

#include <dlib/image_processing/box_overlap_testing.h>
#include <random>
#include <set>

#include "face/face_filter.h"
#include "face/option_check.h"
#include "face/registry.h"

namespace {

// Looks the names up in the registry and keeps their order, so a test hands the checker the same
// pointers the registry holds.
std::vector<const DetectorDeclaration*> named(std::initializer_list<const char*> names) {
  std::vector<const DetectorDeclaration*> out;
  for (const char* n : names) out.push_back(findDetectorDeclaration(n));
  return out;
}

// Turns the checker's outcome into text that can be compared: the OptionError's message on a
// refusal, the empty string when all options are taken. An exception of another type passes
// through and fails the test.
std::string refusal(std::initializer_list<const char*> detectors, std::vector<GivenOption> given) {
  try {
    checkDetectorOptions(named(detectors), "--detector", given);
  } catch (const OptionError& e) {
    return e.what();
  }
  return "";
}

// The third field is the spelling that messages quote, here with the two dashes. The default value
// lets a flag be given by its name alone, so cli("biggest") carries "true".
GivenOption cli(const std::string& name, const std::string& value = "true") { return {name, value, "--" + name}; }

}  // namespace

TEST(Declarations, EveryOneIsWholeAndNamesItsOptionsOnce) {
  std::set<std::string_view> families;
  for (const DetectorDeclaration* d : detectorDeclarations()) {
    SCOPED_TRACE(std::string(d->name));
    EXPECT_TRUE(families.insert(d->name).second);
    EXPECT_FALSE(d->description.empty());
    EXPECT_FALSE(d->scoreUnit.empty());
    EXPECT_FALSE(d->scaledUnit.empty());
    EXPECT_GT(d->scoreScale, 0);
    EXPECT_NE(d->make, nullptr);
    EXPECT_EQ(d->landmarks, !d->landmarkNames.empty()) << "landmarks and their names go together";
    // Starts afresh for each detector and is filled with the shared names first. Two detectors may
    // therefore declare the same option, but one detector may not repeat its own or redeclare a
    // shared one.
    std::set<std::string_view> options;
    for (const OptionDeclaration& o : sharedOptions()) options.insert(o.name);
    for (const OptionDeclaration& o : d->options) {
      SCOPED_TRACE(std::string(o.name));
      EXPECT_TRUE(options.insert(o.name).second) << "declared twice, or as a shared option";
      EXPECT_FALSE(o.help.empty());
      // Holds in both directions: a flag has no value to name, and every other kind must name its
      // value.
      EXPECT_EQ(o.kind == OptionKind::flag, o.valueName.empty());
      // A default is a value the checker takes.
      if (!o.defaultValue.empty()) {
        EXPECT_NO_THROW(checkOptionValue(o, std::string(o.defaultValue), "x"));
      }
    }
  }
  EXPECT_NE(findDetectorDeclaration(defaultDetector().name), nullptr);
}

TEST(OptionCheck, ValuesAreCheckedByKindRangeAndOwner) {
  struct Case {
    // The list does not own its names: it refers to an array that lives as long as the cases
    // below, so a Case copied out of them must not outlive them.
    std::initializer_list<const char*> detectors;
    std::vector<GivenOption> given;
    std::string message;  // empty: taken
  };
  // Texts are compared whole. Equal sizes of 4 show that both limits are inclusive, "3" parses but
  // is out of range while "12px" does not parse, 1e999 overflows a double and gets the same answer
  // as plain text, and the source folder exists but does not count as a cascade file.
  const Case cases[] = {
      {{"hog"}, {cli("min-size", "4"), cli("max-size", "4"), cli("faces", "0"), cli("biggest")}, ""},
      {{"hog"}, {cli("min-size", "3")}, "--min-size must be at least 4"},
      {{"hog"}, {cli("min-size", "12px")}, "--min-size needs a whole number of 0 or more, not '12px'"},
      {{"hog"}, {cli("min-size", "")}, "--min-size needs a whole number of 0 or more, not ''"},
      {{"hog"}, {cli("faces", "-1")}, "--faces needs a whole number of 0 or more, not '-1'"},
      {{"hog"}, {cli("max-size", "0")}, "--max-size must be at least 1"},
      {{"hog"}, {cli("max-size", "10"), cli("min-size", "20")}, "--max-size must not be below --min-size"},
      {{"hog"}, {cli("threshold", "+0.5")}, ""},
      {{"hog"}, {cli("threshold", "abc")}, "--threshold must be a number, not 'abc'"},
      {{"hog"}, {cli("threshold", "nan")}, "--threshold must be a number, not 'nan'"},
      {{"hog"}, {cli("threshold", "1e999")}, "--threshold must be a number, not '1e999'"},
      {{"template"}, {cli("skin", "rgb")}, "--skin must be crcb, hsv or none, not 'rgb'"},
      {{"haar"}, {cli("cascade", "alt2")}, ""},
      {{"haar"}, {cli("cascade", "nope")}, "--cascade must be default, alt, alt2, alt_tree, lbp, lbp_improved or a file, not 'nope'"},
      {{"haar"}, {cli("cascade", OVALFACE_SOURCE_DIR)}, "--cascade must be default, alt, alt2, alt_tree, lbp, lbp_improved or a file, not '" OVALFACE_SOURCE_DIR "'"},
      {{"template"}, {cli("threshold", "0.5")}, "--threshold is an option of --detector hog"},
      {{"hog"}, {cli("skin", "hsv")}, "--skin is an option of --detector template"},
      // Several detectors compared: an option one of them declares is taken.
      {{"hog", "template"}, {cli("skin", "hsv"), cli("no-skin-gate")}, ""},
      {{"hog"}, {cli("colour", "red")}, "--colour is not an option of any detector"},
      // Each front end's own spelling in the message.
      {{"hog"}, {{"min-size", "2", "min_size="}}, "min_size= must be at least 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(refusal(c.detectors, c.given), c.message);
  }
}

TEST(OptionCheck, GivesTheSharedFieldsAndEveryDeclaredValue) {
  // Only some options are given, so the values read back below are a mix of given ones and the
  // defaults of both named detectors.
  const DetectorOptions o = checkDetectorOptions(
      named({"hog", "haar"}), "--detector",
      {cli("min-size", "30"), cli("max-size", "40"), cli("faces", "2"), cli("biggest"), cli("threshold", "-1")});
  EXPECT_EQ(o.minSize, 30);
  EXPECT_EQ(o.maxSize, 40);
  EXPECT_EQ(o.maxFaces, 2);
  EXPECT_TRUE(o.biggest);
  EXPECT_EQ(o.values.number("threshold"), -1);
  EXPECT_FALSE(o.values.flag("no-skin-gate"));        // hog's default
  EXPECT_EQ(o.values.text("cascade"), "default");     // haar's default
  EXPECT_FALSE(o.values.has("skin"));                 // template was not named
  // What a family reads must be declared.
  EXPECT_THROW(o.values.text("skin"), std::logic_error);
}

TEST(FaceFilter, SizeCountAndBiggest) {
  // Best first: half-widths 30, 10, 50, 20 (half-heights 1.2 times).
  std::vector<DetectedFace> found;
  // The fifth value, 100 - r, runs 70, 90, 50, 80 and so does not fall. The expected lists hold
  // only if keepFaces takes the order it is given as the ranking and does not sort.
  for (int r : {30, 10, 50, 20}) found.push_back({0, 0, r, r * 6 / 5, double(100 - r), {}, {}});
  // keepFaces edits its vector in place, so each call works on a new copy of found. A 0 for a size
  // or the count means no limit.
  const auto radii = [&](int minSize, int maxSize, int maxFaces, bool biggest) {
    DetectorOptions o;
    o.minSize = minSize, o.maxSize = maxSize, o.maxFaces = maxFaces, o.biggest = biggest;
    std::vector<DetectedFace> faces = found;
    keepFaces(faces, o);
    std::vector<int> out;
    for (const DetectedFace& f : faces) out.push_back(f.radius);
    return out;
  };
  EXPECT_EQ(radii(0, 0, 0, false), (std::vector<int>{30, 10, 50, 20}));
  EXPECT_EQ(radii(20, 0, 0, false), (std::vector<int>{30, 50, 20}));    // bounds are inclusive
  // The face of half-width 30 has half-height 36 and still stays, so the limit applies to the
  // half-width.
  EXPECT_EQ(radii(0, 30, 0, false), (std::vector<int>{30, 10, 20}));
  EXPECT_EQ(radii(0, 0, 2, false), (std::vector<int>{30, 10}));         // the best, not the biggest
  // The size limit drops 10 and leaves 30, 50, 20, of which the first two stay. Counting first
  // would have left only 30.
  EXPECT_EQ(radii(15, 0, 2, false), (std::vector<int>{30, 50}));        // counted after the sizes
  EXPECT_EQ(radii(0, 0, 0, true), (std::vector<int>{50}));
  EXPECT_EQ(radii(0, 0, 2, true), (std::vector<int>{30}));              // the biggest of those kept
  // No face passes the size limit, so choosing the biggest has to cope with an empty list.
  EXPECT_EQ(radii(60, 0, 0, true), (std::vector<int>{}));
}

TEST(FaceFilter, OverlapRuleIsDlibsOnAnyBoxes) {
  // The fixed seed makes a failing pair come up again on the next run.
  std::mt19937 random(7);
  std::uniform_int_distribution<long> at(0, 60), side(0, 40);
  // A covered limit of 1.0 switches that half of the rule off, since no share can exceed it. With
  // both limits at 0, a single common pixel is enough to overlap.
  for (const auto& [iou, covered] : {std::pair{0.5, 1.0}, std::pair{0.3, 0.6}, std::pair{0.0, 0.0}}) {
    const dlib::test_box_overlap dlibs(iou, covered);
    for (int i = 0; i < 5000; ++i) {
      // Edges are inclusive, so a drawn side of 0 gives right = left - 1, a box without pixels.
      const long l1 = at(random), t1 = at(random), l2 = at(random), t2 = at(random);
      // Sides down to -1: empty boxes too.
      const InclusiveBox a{l1, t1, l1 + side(random) - 1, t1 + side(random) - 1};
      const InclusiveBox b{l2, t2, l2 + side(random) - 1, t2 + side(random) - 1};
      ASSERT_EQ(boxesOverlap(a, b, iou, covered),
                dlibs(dlib::rectangle(a.left, a.top, a.right, a.bottom), dlib::rectangle(b.left, b.top, b.right, b.bottom)))
          << a.left << "," << a.top << "," << a.right << "," << a.bottom << " / " << b.left << "," << b.top << ","
          << b.right << "," << b.bottom;
    }
  }
  // Kept: each box that overlaps none kept before it, in order.
  const std::vector<InclusiveBox> boxes{{0, 0, 9, 9}, {1, 1, 10, 10}, {20, 20, 29, 29}, {5, 5, 24, 24}};
  // Box 1 shares 81 pixels with box 0 out of a union of 119, about 0.68, and goes. Box 3 shares 25
  // of 475 with box 0 and as many with box 2, about 0.05, and stays.
  EXPECT_EQ(suppressOverlaps(boxes, 0.5, 1.0), (std::vector<std::size_t>{0, 2, 3}));
  // At a limit of 0 those 25 shared pixels are enough to drop box 3 too.
  EXPECT_EQ(suppressOverlaps(boxes, 0.0, 1.0), (std::vector<std::size_t>{0, 2}));
}

TEST(Declarations, TheDetectorMadeSaysItsFamilysRule) {
  for (const char* name : {"hog", "haar", "template"}) {
    SCOPED_TRACE(name);
    const DetectorDeclaration* d = findDetectorDeclaration(name);
    const std::optional<BoxEllipseRule> rule = makeDetector(name, {})->boxRule();
    // Must stop the test on a mismatch, because the comparisons below dereference both optionals
    // after testing only one.
    ASSERT_EQ(rule.has_value(), d->ellipse.has_value());
    if (rule) {
      EXPECT_EQ(rule->down, d->ellipse->down);
      EXPECT_EQ(rule->halfWidth, d->ellipse->halfWidth);
      EXPECT_EQ(rule->halfHeight, d->ellipse->halfHeight);
    }
  }
}
