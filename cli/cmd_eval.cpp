// eval: face detectors measured side by side against annotated faces (FDDB's
// ellipse list), with FDDB's matching and ROC curves, and an optional report.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/batch.h"
#include "cli/detector_flags.h"
#include "cli/eval_fit.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "eval/fddb.h"
#include "eval/picture_match.h"
#include "eval/regions.h"
#include "eval/report_page.h"
#include "eval/roc.h"
#include "eval/roc_plot.h"
#include "face/registry.h"
#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/file_io.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "picture/picture_files.h"

namespace fs = std::filesystem;

namespace {

struct EvalOptions {
  std::vector<std::string> words;  // the annotation file
  std::string root;
  std::string ext;  // empty: each picture's own, looked for (pictureWithAnyExtension)
  std::string detectors;  // "hog,haar,template"; empty: the default detector
  std::string report;
  std::string roc;
  std::unique_ptr<DetectorFlags> detectorFlags;  // the detectors' options, as find takes them
  std::string models;  // "yunet=FILE,blazeface=FILE", or FILE with one CNN named
  bool fitEllipse = false;
  std::string description;  // --write-description FILE
  CLI::Option* rootOption = nullptr;
  CLI::Option* extOption = nullptr;
  CLI::Option* reportOption = nullptr;
  CLI::Option* rocOption = nullptr;
  CLI::Option* descriptionOption = nullptr;
};

// The report's subfolder for what is not a picture: the page, the ROC
// picture and each detector's ROC files (DIR itself holds the pictures only).
constexpr const char* kSummaryFolder = "summary";

// A detector that takes a model file.
bool isCnn(const std::string& name) {
  const DetectorDeclaration* d = findDetectorDeclaration(name);
  return d && d->option("model");
}

// --model's files by detector: "yunet=a.onnx,blazeface=b.onnx", or one file
// when one CNN detector is compared. A detector left out finds its model in
// the models folders.
std::map<std::string, std::string> modelFiles(const std::string& text, const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  if (text.empty()) return files;
  std::vector<std::string> cnns;
  for (const std::string& n : names)
    if (isCnn(n)) cnns.push_back(n);
  if (text.find('=') == std::string::npos) {
    if (cnns.size() != 1)
      throw UsageError("--model FILE needs one CNN detector (one with --model) in --detector; with several, "
                       "name each: --model yunet=FILE,blazeface=FILE");
    files[cnns[0]] = text;
    return files;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals), file = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (equals == std::string::npos || file.empty())
      throw UsageError("--model needs DETECTOR=FILE items separated by commas, not '" + item + "'");
    if (std::find(cnns.begin(), cnns.end(), name) == cnns.end())
      throw UsageError("--model names " + name + ", which is not a CNN detector of --detector");
    if (!files.emplace(name, file).second) throw UsageError("--model names " + name + " twice");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return files;
}

// "hog,haar" gives {"hog", "haar"}; each a known detector, named once.
std::vector<std::string> detectorList(const std::string& text) {
  const std::vector<std::string_view> known = detectorNames();
  if (text.empty()) return {defaultDetector().name};
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t first = name.find_first_not_of(' '), last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name.empty()) throw UsageError("--detector needs detector names separated by commas, not '" + text + "'");
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw UsageError("--detector: unknown face detector '" + name + "': choose " + detectorChoices());
    if (std::find(names.begin(), names.end(), name) != names.end())
      throw UsageError("--detector names " + name + " twice");
    names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// The annotation file's bytes, opened as pictures are: by argv's bytes, and a
// FIFO or device under the name is refused, never waited on.
std::string readWholeFile(const std::string& path) {
  constexpr std::uint64_t kMaxAnnotationBytes = std::uint64_t{1} << 30;
  const FileBytes file = InputFile(fs::path(path), kMaxAnnotationBytes).readAll();
  return {reinterpret_cast<const char*>(file.data.get()), file.size};
}

// The colours of the report: annotations green, each detector its own.
struct Colour {
  TColor drawn;
  const char* html;
  const char* name;  // as the page names it
};
constexpr Colour kAnnotationColour{rgb(0, 255, 0), "#00ff00", "green"};
constexpr Colour kDetectorColours[] = {
    {rgb(255, 0, 0), "#ff0000", "red"},       {rgb(0, 64, 255), "#0040ff", "blue"},
    {rgb(255, 160, 0), "#ffa000", "orange"},  {rgb(255, 0, 255), "#ff00ff", "magenta"},
    {rgb(0, 200, 200), "#00c8c8", "cyan"},    {rgb(128, 64, 0), "#804000", "brown"},
};

// Draws an ellipse of any angle by its points, one pixel apart (at most a
// million points: beyond that an ellipse is far larger than any picture).
void drawEllipse(Bitmap& picture, const TEllipse& e, TColor colour) {
  const double longest = std::min(std::max(e.major, e.minor), 125000.0);
  const int steps = std::max(16, int(8 * longest));
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  for (int i = 0; i < steps; ++i) {
    const double t = 2 * std::numbers::pi * i / steps;
    const double u = e.major * std::cos(t), v = e.minor * std::sin(t);
    const double x = std::clamp(e.cx + u * c - v * s, -1e9, 1e9), y = std::clamp(e.cy + u * s + v * c, -1e9, 1e9);
    for (int thick = 0; thick <= 1; ++thick) picture.setPixel(int(std::lround(x)) + thick, int(std::lround(y)), colour);
  }
}

// One detector's run over the set.
struct DetectorRun {
  std::string name;
  std::unique_ptr<FaceDetector> detector;
  Colour colour;
  int found = 0;
  int matched = 0;
  double seconds = 0;
  RocCurve roc;
};

// What one detector gave on one picture.
struct PictureOutcome {
  std::vector<DetectedFace> faces;
  std::vector<RocPoint> points;
  int matched = 0;
  double seconds = 0;
};

double ratio(int part, int whole) { return std::round(1000.0 * part / whole) / 1000; }

nlohmann::ordered_json ratioJson(int part, int whole) {
  return whole == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(ratio(part, whole));
}

class Evaluation {
 public:
  Evaluation(std::vector<AnnotatedPicture> annotated, std::vector<DetectorRun> runs, const OutputPlace& report,
             EllipseFits* fits)
      : annotated_(std::move(annotated)), runs_(std::move(runs)), report_(report), fits_(fits) {
    for (const DetectorRun& run : runs_)
      if (const DetectorDeclaration* d = findDetectorDeclaration(run.name))
        workBytesPerPixel_ = std::max(workBytesPerPixel_, d->workBytesPerPixel);
  }

  bool several() const { return runs_.size() > 1; }

  std::string evaluate(PictureJob& job, Progress& progress) {
    const AnnotatedPicture& a = annotated_[job.number - 1];
    ReportRow row{a.path, "", int(a.faces.size()), {}, {}, ""};
    try {
      // The detectors run one after another on the picture: the largest
      // search's memory counts with the picture's in the budget.
      const WorkMemory work(workBytesPerPixel_);
      Bitmap src = toBitmap(loadPicture(fs::path(job.name)));
      job.width = src.width();
      job.height = src.height();
      std::vector<RegionMask> faces;
      for (const TEllipse& e : a.faces) faces.push_back(fillRegion(e, src.width(), src.height()));
      std::vector<PictureOutcome> outcomes;
      for (DetectorRun& run : runs_) outcomes.push_back(detect(run, src, faces, job, progress));
      // Only a picture every detector finished counts.
      ++pictures_;
      faces_ += int(a.faces.size());
      if (fits_)
        for (std::size_t d = 0; d < runs_.size(); ++d) fits_->add(d, a.faces, src.width(), src.height(), outcomes[d].faces);
      std::string lines;
      for (std::size_t d = 0; d < runs_.size(); ++d) {
        DetectorRun& run = runs_[d];
        const PictureOutcome& o = outcomes[d];
        run.found += int(o.faces.size());
        run.matched += o.matched;
        run.seconds += o.seconds;
        run.roc.add(int(a.faces.size()), o.points);
        row.found.push_back(int(o.faces.size()));
        row.matched.push_back(o.matched);
        nlohmann::ordered_json line;
        line["file"] = utf8Text(a.path);
        if (several()) line["detector"] = run.name;
        line["faces"] = a.faces.size();
        line["found"] = o.faces.size();
        line["matched"] = o.matched;
        lines += jsonLine(line) + "\n";
      }
      if (report_.used()) {
        for (const TEllipse& e : a.faces) drawEllipse(src, e, kAnnotationColour.drawn);
        for (std::size_t d = 0; d < runs_.size(); ++d)
          for (const DetectedFace& f : outcomes[d].faces)
            drawEllipse(src, uprightEllipse(f.x, f.y, f.radius, f.height), runs_[d].colour.drawn);
        const std::string file = report_.fileFor(job.name, job.number);
        saveBitmap(src, fs::path(file));
        row.picture = fs::path(file).filename().string();
      }
      rows_.push_back(std::move(row));
      return lines;
    } catch (const UserError& e) {
      row.failure = e.detailed();
      rows_.push_back(std::move(row));
      throw;
    } catch (const std::exception& e) {
      row.failure = e.what();
      rows_.push_back(std::move(row));
      throw;
    }
  }

  // One summary line per detector.
  void printSummaries() const {
    for (const DetectorRun& run : runs_) {
      nlohmann::ordered_json s;
      if (several()) s["detector"] = run.name;
      s["pictures"] = pictures_;
      s["faces"] = faces_;
      s["found"] = run.found;
      s["matched"] = run.matched;
      s["false_positives"] = run.found - run.matched;
      s["recall"] = ratioJson(run.matched, faces_);
      s["precision"] = ratioJson(run.matched, run.found);
      if (several()) s["seconds"] = std::round(run.seconds * 1000) / 1000;
      std::printf("%s\n", jsonLine(s).c_str());
    }
    std::fflush(stdout);
  }

  // FDDB's DiscROC.txt and ContROC.txt of every detector, in folder/<detector>/.
  void writeRocFiles(const fs::path& folder) const {
    for (const DetectorRun& run : runs_) {
      const fs::path place = folder / run.name;
      makeFolder(place);
      writeText(place / "DiscROC.txt", run.roc.discreteText());
      writeText(place / "ContROC.txt", run.roc.continuousText());
    }
  }

  // The summary folder of a report: ROC files, the ROC picture and the page.
  void writeReport(const fs::path& folder, const std::string& title) const {
    makeFolder(folder);
    writeRocFiles(folder);
    std::vector<PlottedCurve> curves;
    ReportPage page;
    page.title = title;
    page.rocPicture = "roc.png";
    for (const DetectorRun& run : runs_) {
      curves.push_back({run.name, run.colour.html, run.roc.rows(), run.roc.faces()});
      page.detectors.push_back({run.name, run.colour.html, run.colour.name, run.found, run.matched, faces_, run.seconds});
    }
    writeRocPlot(curves, (folder / page.rocPicture).string());
    page.rows = rows_;
    writeText(folder / "index.html", reportHtml(page));
  }

  double seconds(std::size_t d) const { return runs_[d].seconds; }
  const std::string& name(std::size_t d) const { return runs_[d].name; }
  int pictures() const { return pictures_; }

 private:
  PictureOutcome detect(DetectorRun& run, const Bitmap& src, const std::vector<RegionMask>& faces,
                        const PictureJob& job, Progress& progress) {
    DetectorHook hook;
    if (progress.shown())
      hook = [&](const DetectorProgress& p) {
        progress.update(job, run.name + " " + std::to_string(int(100 * p.fraction)) + "%");
        return true;
      };
    PictureOutcome o;
    const auto start = std::chrono::steady_clock::now();
    DetectorResult r = run.detector->detect(src, hook);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.faces = std::move(r.faces);
    std::vector<TEllipse> found;
    std::vector<double> scores;
    for (const DetectedFace& f : o.faces) {
      found.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
      scores.push_back(f.score);
    }
    PictureMatch match = matchPicture(found, scores, faces, src.width(), src.height());
    o.points = std::move(match.points);
    o.matched = match.matched;
    return o;
  }

  static void makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder))
      throw UserError("Cannot create folder " + printable(folder.string()) + ": " +
                      (error ? error.message() : std::string("not a folder")));
  }

  static void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw UserError("Cannot write " + printable(file.string()));
  }

  std::vector<AnnotatedPicture> annotated_;
  std::vector<DetectorRun> runs_;
  double workBytesPerPixel_ = 0;  // the largest of the detectors' searches, per pixel
  const OutputPlace& report_;
  EllipseFits* fits_;
  int pictures_ = 0;
  int faces_ = 0;
  std::vector<ReportRow> rows_;
};

std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

int runEval(const CLI::App& command, const EvalOptions& o) {
  refuseUnknownOptions(command);
  if (o.words.size() != 1) throw UsageError("eval needs one annotation file");
  if (!o.rootOption->count())
    throw UsageError("eval needs --root DIR, the folder the annotated paths start from");
  if (o.root.empty()) throw UsageError("--root needs a folder name (it was given an empty one)");
  if (o.rocOption->count() && o.roc.empty())
    throw UsageError("--roc needs a folder name (it was given an empty one)");
  const std::vector<std::string> names = detectorList(o.detectors);
  const DetectorOptions options = o.detectorFlags->checked(names);
  if (o.descriptionOption->count() && o.description.empty())
    throw UsageError("--write-description needs a file name (it was given an empty one)");
  if (!o.description.empty() && !o.fitEllipse) throw UsageError("--write-description needs --fit-ellipse");
  const std::map<std::string, std::string> models = modelFiles(o.models, names);
  // "bmp" and ".bmp" are the same extension.
  const std::string ext = o.ext.empty() || o.ext.front() == '.' ? o.ext : "." + o.ext;
  // The report pictures go in a folder, each named after the whole annotated path.
  OutputPlace report;
  if (o.reportOption->count()) {
    std::string folder = o.report;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    report = OutputPlace("--report", folder, "_report", true);
  }

  const std::string annotationFile = o.words[0];
  std::vector<AnnotatedPicture> annotated = parseFddb(readWholeFile(annotationFile), annotationFile);
  std::vector<DetectorRun> runs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    DetectorOptions own = options;
    if (const auto model = models.find(names[i]); model != models.end()) own.values.set("model", model->second);
    runs.push_back({names[i], makeDetector(names[i], own), kDetectorColours[i % std::size(kDetectorColours)],
                    0, 0, 0, {}});
  }
  std::optional<EllipseFits> fits;
  if (o.fitEllipse) {
    std::vector<EllipseFits::Detector> fitted;
    for (const DetectorRun& run : runs) fitted.push_back({run.name, run.detector->boxRule()});
    fits.emplace(fitted, o.description);
  }

  // Paths join the root as FDDB's program joins them: root, '/', path, extension.
  const std::string root = o.root.back() == '/' ? o.root : o.root + "/";
  BatchOptions batch;
  std::size_t unfound = 0;
  for (const AnnotatedPicture& a : annotated) {
    if (o.extOption->count()) {
      batch.pictures.push_back(root + a.path + ext);
      continue;
    }
    const std::optional<std::string> file = pictureWithAnyExtension(root + a.path);
    if (!file) ++unfound;
    // None there: the first extension's name, whose reading fails as it did
    // when eval looked for that one only.
    batch.pictures.push_back(file.value_or(root + a.path + "." + workingPictureExtensions().front()));
  }
  if (report.used())
    report.nameBy([&annotated](const std::string&, std::size_t number) {
      return reportPictureName(number >= 1 && number <= annotated.size() ? annotated[number - 1].path : "", "_report");
    });
  Evaluation evaluation(annotated, std::move(runs), report, fits ? &*fits : nullptr);

  int status = 0;
  Progress progress(isatty(STDERR_FILENO) != 0);
  if (!batch.pictures.empty()) {
    OutputGuard guard({&report});
    // One job: the detectors are reused for every picture and the totals are
    // added up in order.
    status = runBatch(batch, guard, [&] {
      return PictureWork([&](PictureJob& job) { return evaluation.evaluate(job, progress); });
    }, progress);
  }
  evaluation.printSummaries();
  if (fits) status = std::max(status, fits->finish(annotationFile, progress));
  if (unfound > 0)
    progress.note(std::to_string(unfound) + " annotated " + (unfound == 1 ? "picture has" : "pictures have") +
                  " no file under any of the extensions ." + joined(workingPictureExtensions(), ", .") +
                  " (--ext names another)");
  if (!evaluation.several())
    progress.note(evaluation.name(0) + ": " + std::to_string(evaluation.pictures()) +
                  (evaluation.pictures() == 1 ? " picture in " : " pictures in ") +
                  std::to_string(std::lround(evaluation.seconds(0) * 1000)) + " ms of detection");
  if (o.rocOption->count()) {
    evaluation.writeRocFiles(fs::path(o.roc));
    progress.note("ROC curves written to " + printable(o.roc) + "/<detector>/DiscROC.txt and ContROC.txt");
  }
  if (report.used()) {
    const fs::path summary = fs::path(o.report) / kSummaryFolder;
    evaluation.writeReport(summary, annotationFile);
    progress.note("Report: " + printable((summary / "index.html").string()) + " (ROC curves beside it)");
  }
  return status;
}

}  // namespace

void addEvalCommand(CLI::App& app, CommandTable& table) {
  auto o = std::make_shared<EvalOptions>();
  CLI::App* command = app.add_subcommand(
      "eval",
      "Measures face detectors against annotated faces (FDDB's ellipse list). It runs each detector "
      "named on ROOT/PATH.EXT for every annotated path and prints a line per picture and a summary "
      "per detector (matched, false positives, recall, precision, time), matching faces as FDDB's "
      "evaluation does.");
  command->footer(
      "--roc DIR writes DIR/<detector>/DiscROC.txt and ContROC.txt; --report DIR the pictures with "
      "the annotations and each detector's faces drawn, named by the whole annotated path, and "
      "DIR/summary/ (a page and the ROC curves).");
  command->add_option("ANNOTATIONS", o->words, "the annotation file");
  o->rootOption =
      command->add_option("--root", o->root, "the folder the annotated paths start from")->type_name("DIR");
  o->extOption = command->add_option("--ext", o->ext,
                                     "the pictures' extension, with or without its dot (default: each "
                                     "picture's first of .bmp, .jpg, .jpeg, .jpe, .jfif, .png, .webp, .tif, "
                                     ".tiff that is there, in that order, lower case before upper)")
                      ->type_name("EXT");
  command->add_option("--detector", o->detectors,
                      "the detectors to compare, separated by commas (default: find's default detector)")
      ->type_name("NAME,NAME...");
  o->reportOption =
      command->add_option("--report", o->report, "writes the report pictures and page into DIR")->type_name("DIR");
  o->rocOption =
      command->add_option("--roc", o->roc, "writes each detector's ROC curves into DIR")->type_name("DIR");
  o->detectorFlags = std::make_unique<DetectorFlags>(*command, std::vector<std::string>{"model"});
  command->add_flag("--fit-ellipse", o->fitEllipse,
                    "fits each detector's box-to-ellipse rule to the annotations and prints it beside the rule in use");
  o->descriptionOption = command->add_option("--write-description", o->description,
                      "with --fit-ellipse and one detector, writes the fitted rule into FILE (a model's description, "
                      "MODEL.json; a floor already there is kept)")
      ->type_name("FILE");
  command->add_option("--model", o->models,
                      "the CNN detectors' models: yunet=FILE,blazeface=FILE, or FILE when one is compared "
                      "(default: the models folders', as for find)")
      ->type_name("NAME=FILE,...");
  table.push_back({command,
                   "ANNOTATIONS --root DIR [--detector NAME,NAME...] [--ext EXT] [--report DIR] [--roc DIR] " +
                       o->detectorFlags->synopsis() + " [--model NAME=FILE,...] [--fit-ellipse [--write-description FILE]]",
                   [command, o] { return runEval(*command, *o); }});
}
