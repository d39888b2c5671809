#pragma once
// A detector's box-to-ellipse rule fitted to annotated faces: every rule of a
// grid turns the boxes the detector reported into ellipses (faceOfBox, as the
// detector does), the ellipses are matched to the annotations with FDDB's
// rule, and the rules are ranked by faces matched, then mean overlap of the
// matched faces, then worst. The boxes are found once; only the grid is
// searched.
#include <vector>

#include "eval/fddb.h"
#include "face/box_ellipse.h"
#include "face/detector.h"

// One picture: the detector's boxes and the annotated faces. With a picture
// size, overlaps are those eval counts (regions filled on the picture's grid
// and clipped to it, eval/regions.h); with width 0, ellipseOverlap's (pixel
// centres, no picture around).
struct FitPicture {
  std::vector<FaceBox> boxes;
  std::vector<TEllipse> faces;
  int width = 0;
  int height = 0;
};

// from, from + step, ... up to `to` (within a hundredth of a step).
struct FitRange {
  double from = 0;
  double to = 0;
  double step = 0;
  std::vector<double> values() const;
};

struct RuleGrid {
  FitRange down, halfWidth, halfHeight;
};
// The grid the rules in use were chosen on (bench/detector_set --rule):
// centre shift -0.05..0.15 in 0.025, half-width 0.35..0.55, half-height
// 0.45..0.70 in 0.02.
RuleGrid benchRuleGrid();
// A wider one holding it, for boxes of any detector: centre shift
// -0.25..0.30, half-width 0.25..0.85, half-height 0.31..0.99.
RuleGrid fitRuleGrid();

struct RuleFigures {
  BoxEllipseRule rule;
  int matched = 0;
  double mean = 0;   // mean overlap of the matched faces (0 when none)
  double worst = 1;  // least overlap of a matched face (1 when none)
};

// How well `ellipses` (one list per picture, as a detector reported them)
// match the pictures' annotations.
RuleFigures scoreEllipses(const std::vector<FitPicture>& pictures,
                          const std::vector<std::vector<TEllipse>>& ellipses);
RuleFigures scoreRule(const std::vector<FitPicture>& pictures, const BoxEllipseRule& rule);

// Every rule of the grid, best first (ties in the grid's order: centre shift,
// then half-width, then half-height). The grid is searched with each
// ellipse's pixel centres (clipped to the picture when it has a size); on
// pictures with a size, the best rules and `alsoSettled` (the rule in use,
// say) are then counted as eval counts them and ranked again, so those
// figures are eval's; a rule asked for stays ahead of a grid rule it ties
// with. Throws UserError for a grid with a range that holds
// nothing.
std::vector<RuleFigures> rankRules(const std::vector<FitPicture>& pictures, const RuleGrid& grid,
                                   const std::vector<BoxEllipseRule>& alsoSettled = {});
// How many of the best are counted again (eval's regions are drawn with a
// polygon, so a rule may rank a little differently there).
constexpr std::size_t kSettledRules = 64;

// Whether `rule` lies on the edge of `grid` in any factor (a better rule may
// then lie outside it).
bool onGridEdge(const BoxEllipseRule& rule, const RuleGrid& grid);
