// find: every face on picture files, by one of the face detectors of face/.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/detector_flags.h"
#include "cli/commands.h"
#include "cli/find_output.h"
#include "cli/outputs.h"
#include "cli/usage.h"
#include "face/landmark_drawing.h"
#include "face/registry.h"
#include "face/template/finder.h"
#include "face/score_picture.h"
#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/image_file.h"

namespace {

struct FindOptions {
  BatchOptions batch;
  std::string detector;  // empty: the default detector
  std::unique_ptr<DetectorFlags> detectorFlags;  // the detectors' own options and the shared ones
  bool landmarks = false;
  std::string format = "json";
  bool query = false;
  std::string srcOut;
  bool boxes = false;
  std::string scoreMap;
  CLI::Option* srcOutOption = nullptr;
  CLI::Option* scoreMapOption = nullptr;
};

enum class Format { json, text, fddb, none };

// What every picture of the batch shares, checked before any work.
struct FindSetup {
  std::string detector;
  DetectorOptions detectorOptions;
  Format format = Format::json;
  bool boxes = false;
  bool landmarks = false;
  OutputPlace srcOut;
  OutputPlace scoreMap;
  std::atomic<bool> anyFace{false};
};

Format formatNamed(const std::string& name) {
  if (name == "json") return Format::json;
  if (name == "text") return Format::text;
  if (name == "fddb") return Format::fddb;
  throw UsageError("--format must be json, text or fddb, not '" + name + "'");
}

// The command line's checks, before any picture is read: the options the
// declarations check, and what the detector can give.
DetectorOptions detectorOptions(const FindOptions& o, const DetectorDeclaration& detector) {
  DetectorOptions d = o.detectorFlags->checked({std::string(detector.name)});
  if (o.scoreMapOption->count() && !detector.scoreGrid)
    throw UsageError("--score-map: the " + std::string(detector.name) + " detector gives no score picture");
  if (o.landmarks && !detector.landmarks)
    throw UsageError("--landmarks: the " + std::string(detector.name) + " detector gives no landmarks");
  // One picture at a time: every core inside it; several: one each.
  d.threads = o.batch.jobs == 1 ? 0 : 1;
  d.wantScores = o.scoreMapOption->count() != 0;
  return d;
}

// The detector's progress on the batch's line: "[2/5] face.bmp: 40%".
DetectorHook detectorProgress(const PictureJob& job, Progress& progress) {
  if (!progress.shown()) return {};
  return [&job, &progress](const DetectorProgress& p) {
    progress.update(job, std::to_string(int(100 * p.fraction)) + "%");
    return true;
  };
}

// One picture: what is printed for it; the pictures asked for are written.
std::string findInPicture(PictureJob& job, FaceDetector& detector, FindSetup& setup, Progress& progress) {
  // The search's memory counts with the picture's in the budget.
  const DetectorDeclaration* declaration = findDetectorDeclaration(setup.detector);
  const WorkMemory work(declaration ? declaration->workBytesPerPixel : 0);
  Bitmap src = loadWorkingImage(job);
  DetectorResult result = detector.detect(src, detectorProgress(job, progress));
  FoundFaces found{job.name, src.width(), src.height(), isGreyPicture(src), setup.detector,
                   std::move(result.faces)};
  if (!found.faces.empty()) setup.anyFace = true;
  if (setup.scoreMap.used()) {
    Bitmap scores = scorePicture(result.scores);
    drawFoundFaces(scores, found.faces, false);
    saveBitmap(scores, std::filesystem::path(setup.scoreMap.fileFor(job.name)));
  }
  if (setup.srcOut.used()) {
    drawFoundFaces(src, found.faces, setup.boxes);
    if (setup.landmarks) drawLandmarks(src, found.faces);
    saveBitmap(src, std::filesystem::path(setup.srcOut.fileFor(job.name)));
  }
  switch (setup.format) {
    case Format::json: return facesJson(found);
    case Format::text: return facesText(found);
    case Format::fddb: return facesFddb(found);
    case Format::none: break;
  }
  return {};
}

int runFind(const CLI::App& command, const FindOptions& o) {
  refuseUnknownOptions(command);
  if (o.batch.pictures.empty() && o.batch.from.empty()) throw UsageError("find needs at least one picture");
  auto setup = std::make_shared<FindSetup>();
  setup->detector = o.detector.empty() ? defaultDetector().name : o.detector;
  const DetectorDeclaration* detector = findDetectorDeclaration(setup->detector);
  if (!detector) throw UsageError("Unknown face detector '" + setup->detector + "': choose " + detectorChoices());
  setup->detectorOptions = detectorOptions(o, *detector);
  setup->format = o.query ? Format::none : formatNamed(o.format);
  setup->boxes = o.boxes;
  setup->landmarks = o.landmarks;
  if (o.boxes && !o.srcOutOption->count()) throw UsageError("--boxes draws on the --src-out picture: give --src-out");
  if (o.landmarks && !o.srcOutOption->count())
    throw UsageError("--landmarks draws on the --src-out picture: give --src-out");
  const bool several = o.batch.several();
  if (o.srcOutOption->count()) setup->srcOut = OutputPlace("--src-out", o.srcOut, "_src", several);
  if (o.scoreMapOption->count()) setup->scoreMap = OutputPlace("--score-map", o.scoreMap, "_scores", several);
  OutputGuard guard({&setup->srcOut, &setup->scoreMap});
  Progress progress(o.batch.progressShown());
  // One detector per worker, made once and used for all its pictures (a
  // detector keeps its model and scratch between pictures).
  const int status = runBatch(o.batch, guard, [&] {
    std::shared_ptr<FaceDetector> detector = makeDetector(setup->detector, setup->detectorOptions);
    return PictureWork([detector, setup, &progress](PictureJob& job) {
      return findInPicture(job, *detector, *setup, progress);
    });
  }, progress);
  if (status != 0 || !o.query) return status;
  return setup->anyFace ? 0 : kNoFaceStatus;
}

}  // namespace

void addFindCommand(CLI::App& app, CommandTable& table) {
  auto o = std::make_shared<FindOptions>();
  CLI::App* find = app.add_subcommand(
      "find",
      "Finds every face of any size on each picture with a face detector (" + detectorChoices(" or ") + "). "
      "Prints, per picture, one JSON line: {\"file\",\"width\",\"height\",\"grey\",\"faces\":[...]}, each face best first "
      "with x, y (its ellipse's centre, picture coordinates), radius and height (half-width and "
      "half-height), score (the detector's own, larger is better), box (the detector's "
      "{\"left\",\"top\",\"width\",\"height\"}), the CNNs' landmarks ([[x,y],...]: yunet's eyes, nose tip "
      "and mouth corners; blazeface's eyes, nose, mouth and ears) and detector; grey is true when the picture has no "
      "colour.");
  find->footer(
      "Several pictures need --src-out and --score-map to name folders (an existing one, or a name "
      "ending in /): face.bmp gives face_src.bmp and face_scores.bmp there. With --query the exit "
      "status says whether a face was found: 0 yes (in any picture), 3 none, 1 a picture failed.");
  find->add_option("--detector", o->detector, detectorHelp())->type_name("NAME");
  o->detectorFlags = std::make_unique<DetectorFlags>(*find);
  find->add_option("--format", o->format,
                   "json (default), text (a readable line per face, \"no face\" when none) or fddb "
                   "(FDDB's detection output: the path without extension, the face count, then "
                   "\"major_radius minor_radius angle centre_x centre_y score\" per face, major the "
                   "half-height, angle pi/2 for the upright ellipse)")
      ->type_name("json|text|fddb");
  find->add_flag("-q,--query", o->query,
                 "prints nothing; the exit status says whether a face was found (0 yes, 3 none)");
  o->srcOutOption =
      find->add_option("--src-out", o->srcOut, "writes the picture with every face's ellipse drawn in red")
          ->type_name("FILE|DIR");
  find->add_flag("--boxes", o->boxes, "with --src-out: draws each detector box too, in blue");
  find->add_flag("--landmarks", o->landmarks, "with --src-out: draws each face's landmarks too, in green");
  o->scoreMapOption =
      find->add_option("--score-map", o->scoreMap,
                       "writes the detector's score picture where it gives one: each centre's best score "
                       "over the sizes tried, dark blue (low) to yellow (the picture's best), black where "
                       "nothing was tried, the faces in red")
          ->type_name("FILE|DIR");
  // The detectors choose their threads: no --threads.
  addBatchOptions(*find, o->batch, false);
  table.push_back({find,
                   "PICTURE... [--detector NAME] " + o->detectorFlags->synopsis() + " [--format json|text|fddb] "
                   "[--query] [--src-out FILE|DIR [--boxes] [--landmarks]] [--score-map FILE|DIR] [--jobs N] "
                   "[--from LIST] [--quiet]",
                   [find, o] { return runFind(*find, *o); },
                   [] { return "Without --detector: " + defaultDetector().why + "."; }});
  table.back().exitStatuses = {0, 1, 2, kNoFaceStatus};
}
