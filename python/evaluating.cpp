// evaluate: face detectors against annotated faces, as the command line's eval.
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bindings.h"
#include "eval/fddb.h"
#include "eval/picture_match.h"
#include "eval/regions.h"
#include "eval/roc.h"
#include "face/registry.h"
#include "finding.h"
#include "picture/file_io.h"
#include "picture/picture.h"
#include "picture/picture_files.h"

namespace {

struct Run {
  std::string name;
  std::unique_ptr<FaceDetector> detector;
  int found = 0;
  int matched = 0;
  double seconds = 0;
  RocCurve roc;
};

struct PictureRow {
  std::string file;
  std::string detector;
  int faces = 0, found = 0, matched = 0;
};

struct Failure {
  std::string file;
  std::string message;
};

std::string annotationText(const std::string& path) {
  constexpr std::uint64_t kMaxAnnotationBytes = std::uint64_t{1} << 30;
  const FileBytes file = InputFile(std::filesystem::path(path), kMaxAnnotationBytes).readAll();
  return {reinterpret_cast<const char*>(file.data.get()), file.size};
}

py::object ratio(int part, int whole) { return whole == 0 ? py::object(py::none()) : py::float_(double(part) / whole); }

py::dict rocRows(const RocCurve& roc) {
  const std::vector<RocPoint> rows = roc.rows();
  py::array_t<double> threshold(py::ssize_t(rows.size())), rate(py::ssize_t(rows.size())),
      continuous(py::ssize_t(rows.size())), falsePositives(py::ssize_t(rows.size()));
  auto t = threshold.mutable_unchecked<1>(), r = rate.mutable_unchecked<1>(), c = continuous.mutable_unchecked<1>(),
       f = falsePositives.mutable_unchecked<1>();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const py::ssize_t k = py::ssize_t(i);
    t(k) = rows[i].threshold;
    r(k) = roc.faces() > 0 ? rows[i].truePositives / roc.faces() : 0;
    c(k) = roc.faces() > 0 ? rows[i].continuous / roc.faces() : 0;
    f(k) = roc.faces() > 0 ? rows[i].falsePositives : 0;
  }
  py::dict d;
  d["threshold"] = threshold;
  d["true_positive_rate"] = rate;
  d["continuous_rate"] = continuous;
  d["false_positives"] = falsePositives;
  return d;
}

py::dict runEvaluate(const py::object& annotations, const py::object& root, const py::object& detectors,
                     const py::object& extension, const py::kwargs& options) {
  const std::string annotationFile = fileName(annotations);
  std::string folder = fileName(root);
  if (folder.empty()) throw py::value_error("root needs a folder name (it was given an empty one)");
  if (folder.back() != '/') folder += '/';
  // "png" and ".png" are the same extension; None: each picture's own, looked for.
  std::optional<std::string> ext;
  if (!extension.is_none()) {
    ext = extension.cast<std::string>();
    if (!ext->empty() && ext->front() != '.') ext = "." + *ext;
  }

  // Every detector gets the same options, as the command line's eval gives them.
  const DetectorChoice choice = detectorChoice(detectors, options, "evaluate");
  std::vector<Run> runs;
  for (const std::string& name : choice.names) runs.push_back(Run{name, nullptr, 0, 0, 0, {}});
  const bool several = runs.size() > 1;

  std::vector<PictureRow> rows;
  std::vector<Failure> failures;
  int pictures = 0, faces = 0;
  PythonHook hook{py::none()};
  {
    py::gil_scoped_release nogil;
    const std::vector<AnnotatedPicture> annotated = parseFddb(annotationText(annotationFile), annotationFile);
    for (Run& run : runs) run.detector = makeDetector(run.name, choice.options);
    const DetectorHook detectorHook = [&hook](const DetectorProgress&) {
      return hook([](const py::object&) { return py::object(py::none()); });
    };
    for (const AnnotatedPicture& a : annotated) {
      const std::string file =
          ext ? folder + a.path + *ext
              : pictureWithAnyExtension(folder + a.path)
                    .value_or(folder + a.path + "." + workingPictureExtensions().front());
      try {
        const Bitmap src = toBitmap(loadPicture(std::filesystem::path(file)));
        std::vector<RegionMask> regions;
        for (const TEllipse& e : a.faces) regions.push_back(fillRegion(e, src.width(), src.height()));
        std::vector<std::pair<PictureMatch, int>> outcomes;
        std::vector<double> seconds;
        for (Run& run : runs) {
          const auto start = std::chrono::steady_clock::now();
          const DetectorResult r = run.detector->detect(src, hook.wanted() ? detectorHook : DetectorHook());
          seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          if (hook.failed()) break;
          std::vector<TEllipse> found;
          std::vector<double> scores;
          for (const DetectedFace& f : r.faces) {
            found.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
            scores.push_back(f.score);
          }
          outcomes.emplace_back(matchPicture(found, scores, regions, src.width(), src.height()), int(r.faces.size()));
        }
        if (hook.failed()) break;
        // Only a picture every detector finished counts.
        ++pictures;
        faces += int(a.faces.size());
        for (std::size_t d = 0; d < runs.size(); ++d) {
          Run& run = runs[d];
          const auto& [match, found] = outcomes[d];
          run.found += found;
          run.matched += match.matched;
          run.seconds += seconds[d];
          run.roc.add(int(a.faces.size()), match.points);
          rows.push_back({a.path, several ? run.name : std::string(), int(a.faces.size()), found,
                          match.matched});
        }
      } catch (const UserError& e) {
        failures.push_back({file, e.detailed()});
      } catch (const std::bad_alloc&) {
        failures.push_back({file, "Not enough memory for " + file});
      }
    }
  }
  hook.rethrow();

  py::list pictureList, summaries, failureList;
  for (const PictureRow& r : rows) {
    py::dict row;
    row["file"] = r.file;
    if (several) row["detector"] = r.detector;
    row["faces"] = r.faces;
    row["found"] = r.found;
    row["matched"] = r.matched;
    pictureList.append(row);
  }
  py::dict roc;
  for (const Run& run : runs) {
    py::dict s;
    s["detector"] = run.name;
    s["pictures"] = pictures;
    s["faces"] = faces;
    s["found"] = run.found;
    s["matched"] = run.matched;
    s["false_positives"] = run.found - run.matched;
    s["recall"] = ratio(run.matched, faces);
    s["precision"] = ratio(run.matched, run.found);
    s["seconds"] = run.seconds;
    summaries.append(s);
    py::dict curve = rocRows(run.roc);
    curve["faces"] = run.roc.faces();
    roc[py::str(run.name)] = curve;
  }
  for (const Failure& f : failures) {
    py::dict d;
    d["file"] = f.file;
    d["message"] = f.message;
    failureList.append(d);
  }
  py::dict result;
  result["pictures"] = pictureList;
  result["summaries"] = summaries;
  result["roc"] = roc;
  result["failures"] = failureList;
  return result;
}

}  // namespace

void addEvaluateFunction(py::module_& m) {
  m.def("evaluate", &runEvaluate, py::arg("annotations"), py::arg("root"), py::arg("detectors") = py::none(),
        py::kw_only(), py::arg("ext") = py::none(),
        "evaluate(annotations, root, detectors=None, *, ext=None, **options) -> dict\n\n"
        "Measures face detectors against annotated faces (FDDB's ellipse list in the file `annotations`)\n"
        "as `ovalface-cli eval` does: each detector named (a name or a list; None: the default) runs on\n"
        "root/PATH.ext for every annotated path (ext None: the first picture extension with a file\n"
        "there, as eval without --ext does), with the options find takes (each detector takes those it\n"
        "declares). Gives a dict: 'pictures' (per picture and detector: file, faces, found, matched),\n"
        "'summaries' (per detector: pictures, faces, found, matched, false_positives, recall, precision,\n"
        "seconds), 'roc' (per detector name: numpy arrays threshold, true_positive_rate, continuous_rate,\n"
        "false_positives, rising thresholds, as DiscROC.txt and ContROC.txt hold them, and faces) and\n"
        "'failures' (file and message of each picture that could not be read; the others still count).");
}
