/*
 * Gathers each detector's boxes and ellipses over an annotated set, then searches for the
 * box-to-ellipse rule that fits the annotations best. The constructor checks the request before
 * any picture is run, add is called for each detector and picture, and finish does the scoring and
 * reporting. Results go to stdout as one JSON line per detector and to the progress notes as
 * readable text. On request the fitted rule is also written into a model description file.
 */
#include "cli/eval_fit.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/batch.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "face/dnn/model_description.h"
#include "image/user_error.h"

namespace {

// Three decimals: 0.81267 becomes 0.813.
double rounded(double v) { return std::round(v * 1000) / 1000; }

nlohmann::ordered_json figuresJson(const RuleFigures& f) {
  nlohmann::ordered_json j;
  j["down"] = f.rule.down;
  j["halfWidth"] = f.rule.halfWidth;
  j["halfHeight"] = f.rule.halfHeight;
  j["matched"] = f.matched;
  // With no face matched there is no overlap to average, so both overlaps are written as null
  // rather than as a number that looks measured.
  j["mean_overlap"] = f.matched ? nlohmann::ordered_json(rounded(f.mean)) : nlohmann::ordered_json(nullptr);
  j["worst_overlap"] = f.matched ? nlohmann::ordered_json(rounded(f.worst)) : nlohmann::ordered_json(nullptr);
  return j;
}

std::string figuresText(const RuleFigures& f, int faces) {
  std::ostringstream s;
  s << f.matched << " of " << faces << " faces matched";
  if (f.matched) s << ", overlap mean " << rounded(f.mean) << ", worst " << rounded(f.worst);
  return s.str();
}

std::string ruleText(const BoxEllipseRule& r) {
  std::ostringstream s;
  s << "down " << r.down << ", halfWidth " << r.halfWidth << ", halfHeight " << r.halfHeight;
  return s.str();
}

std::string rangeText(const char* name, const FitRange& r) {
  std::ostringstream s;
  s << name << " " << r.from << ".." << r.to;
  return s.str();
}

// A description already there keeps its floor; one that cannot be read is
// refused and left as it is.
void writeDescription(const std::string& file, const RuleFigures& fitted, const std::string& measured) {
  // The file must be read before it is opened for writing, because opening truncates it. Just the
  // ellipse and the measured text are replaced.
  ModelDescription out = readDescriptionFile(file, ModelDescription{});
  out.ellipse = fitted.rule;
  out.measured = measured;
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << modelDescriptionText(out);
  // Closed before the test because buffered text may reach the disk only now; a full disk would
  // otherwise go unnoticed.
  f.close();
  if (!f) throw UserError("Cannot write " + printable(file));
}

}  // namespace

EllipseFits::EllipseFits(const std::vector<Detector>& detectors, std::string description)
    : description_(std::move(description)) {
  // One file holds one rule, so two detectors could not both be written. finish relies on this and
  // writes the file inside its loop over the fits.
  if (!description_.empty() && detectors.size() != 1)
    throw UsageError("--write-description needs one detector (--detector names " + std::to_string(detectors.size()) +
                     ")");
  for (const Detector& d : detectors) {
    if (!d.rule)
      throw UsageError("--fit-ellipse: " + d.name + " finds ellipses, not boxes: it has no box-to-ellipse rule to fit");
    fits_.push_back({d.name, *d.rule, {}, {}});
  }
  // A description already there must be one before the set is run.
  if (!description_.empty()) readDescriptionFile(description_, ModelDescription{});
}

// `d` is the detector's position in the constructor's list and is not range-checked. The picture
// and the reported ellipses are appended together, so entry i of both lists belongs to the same
// picture, as the scoring in finish needs. A picture without faces is added too: its annotated
// faces still count.
void EllipseFits::add(std::size_t d, const std::vector<TEllipse>& annotated, int width, int height,
                      const std::vector<DetectedFace>& faces) {
  Fit& fit = fits_[d];
  FitPicture p;
  p.faces = annotated;
  p.width = width;
  p.height = height;
  std::vector<TEllipse> reported;
  for (const DetectedFace& f : faces) {
    p.boxes.push_back(f.box);
    reported.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
  }
  fit.pictures.push_back(std::move(p));
  fit.reported.push_back(std::move(reported));
}

int EllipseFits::finish(const std::string& annotationFile, Progress& progress) const {
  int status = 0;
  const RuleGrid grid = fitRuleGrid();
  for (const Fit& fit : fits_) {
    int faces = 0, boxes = 0;
    for (const FitPicture& p : fit.pictures) {
      faces += int(p.faces.size());
      boxes += int(p.boxes.size());
    }
    // The rule in use is scored on the detector's own ellipses, as eval
    // matched them.
    RuleFigures inUse = scoreEllipses(fit.pictures, fit.reported);
    // The scoring above was given ellipses, not a rule, so the rule is filled in here for the
    // report.
    inUse.rule = fit.inUse;
    std::optional<RuleFigures> best;
    // Without boxes there is nothing to rank. The rule in use is handed in beside the grid, so it
    // competes even when it lies between grid points.
    if (boxes > 0) {
      const RuleFigures top = rankRules(fit.pictures, grid, {fit.inUse}).front();
      // A top rule that matches no face is no fit: `best` stays empty and the JSON line has null
      // for it.
      if (top.matched > 0) best = top;
    }
    nlohmann::ordered_json line;
    line["detector"] = fit.name;
    line["ellipse_fit"] = best ? figuresJson(*best) : nlohmann::ordered_json(nullptr);
    line["in_use"] = figuresJson(inUse);
    line["pictures"] = fit.pictures.size();
    line["faces"] = faces;
    line["boxes"] = boxes;
    std::printf("%s\n", jsonLine(line).c_str());
    // Flushed so that the line is out before the notes about the same detector.
    std::fflush(stdout);

    // Stays empty exactly when `best` holds a rule, so the branches below may read *best after
    // testing either one.
    std::string why;
    if (boxes == 0)
      why = fit.name + " found no face on the " + std::to_string(fit.pictures.size()) + " pictures: no boxes to fit a rule to";
    else if (!best)
      why = "no rule of the grid makes any of " + fit.name + "'s " + std::to_string(boxes) + " boxes match a face";
    if (!why.empty()) {
      progress.note(why);
    } else {
      progress.note(fit.name + ": fitted " + ruleText(best->rule) + ": " + figuresText(*best, faces) + "; in use " +
                    ruleText(inUse.rule) + ": " + figuresText(inUse, faces));
      if (onGridEdge(best->rule, grid))
        progress.note(fit.name + ": the fitted rule lies on the edge of the grid searched (" +
                      rangeText("down", grid.down) + ", " + rangeText("halfWidth", grid.halfWidth) + ", " +
                      rangeText("halfHeight", grid.halfHeight) + "): a better one may lie beyond it");
    }
    if (!description_.empty()) {
      if (!best) {
        progress.note("Nothing written to " + printable(description_) + ": " + why);
        // The fit itself may fail without changing the status; it becomes 1 only when a file was
        // asked for and there is no rule to put in it.
        status = 1;
      } else {
        // The measured text names the annotation file and the figures, such as "set.txt: 9 of 10
        // faces matched, overlap mean 0.813, worst 0.6".
        writeDescription(description_, *best, annotationFile + ": " + figuresText(*best, faces));
        progress.note("Rule written to " + printable(description_));
      }
    }
  }
  return status;
}
