#include "eval/roc.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>

#include "eval/fddb.h"

std::vector<RocPoint> picturePoints(const std::vector<std::vector<double>>& overlaps,
                                    const std::vector<double>& scores) {
  if (scores.empty()) return {RocPoint{std::numeric_limits<double>::max(), 0, 0, 0}};
  std::vector<double> thresholds = scores;
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  std::vector<RocPoint> points;
  for (const double threshold : thresholds) {
    std::vector<std::vector<double>> kept;
    for (std::size_t i = 0; i < scores.size(); ++i)
      if (scores[i] >= threshold) kept.push_back(overlaps[i]);
    const Matching m = matchOverlaps(kept);
    RocPoint p{threshold, double(m.matched), 0, double(kept.size()) - m.matched};
    for (const double overlap : m.overlapOf) p.continuous += overlap;
    points.push_back(p);
  }
  return points;
}

void RocCurve::add(int faces, const std::vector<RocPoint>& points) {
  faces_ += faces;
  pictures_.push_back(points);
}

std::vector<RocPoint> RocCurve::rows() const {
  std::vector<double> thresholds;
  for (const std::vector<RocPoint>& points : pictures_)
    for (const RocPoint& p : points) thresholds.push_back(p.threshold);
  std::sort(thresholds.begin(), thresholds.end());
  thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
  std::vector<RocPoint> rows(thresholds.size());
  for (std::size_t t = 0; t < thresholds.size(); ++t) rows[t].threshold = thresholds[t];
  // A picture's point at threshold p holds for every threshold above its
  // previous one up to p; above its last one it keeps nothing.
  for (const std::vector<RocPoint>& points : pictures_) {
    std::size_t t = 0;
    for (const RocPoint& p : points) {
      for (; t < thresholds.size() && thresholds[t] <= p.threshold; ++t) {
        rows[t].truePositives += p.truePositives;
        rows[t].continuous += p.continuous;
        rows[t].falsePositives += p.falsePositives;
      }
    }
  }
  return rows;
}

namespace {

std::ostringstream classicStream() {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  return out;
}

}  // namespace

std::string RocCurve::discreteText() const {
  std::ostringstream out = classicStream();
  for (const RocPoint& r : rows()) {
    if (faces_ > 0)
      out << r.truePositives / faces_ << " " << r.falsePositives << " " << r.threshold << "\n";
    else
      out << "0 0 " << r.threshold << "\n";
  }
  return out.str();
}

std::string RocCurve::continuousText() const {
  std::ostringstream out = classicStream();
  for (const RocPoint& r : rows()) {
    if (faces_ > 0)
      out << r.continuous / faces_ << " " << r.falsePositives << "\n";
    else
      out << "0 0\n";
  }
  return out.str();
}
