// detect: the face detector on picture files; outline: one outline as JSON.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/commands.h"
#include "cli/outputs.h"
#include "cli/text_out.h"
#include "cli/usage.h"
#include "face/exact/detection_run.h"
#include "face/exact/radius_text.h"
#include "face/exact/score_map.h"
#include "image/user_error.h"
#include "picture/image_file.h"

namespace {

struct DetectOptions {
  BatchOptions batch;
  std::string min = "16";
  std::string max = "25";
  std::string srcOut;
  std::string mapOut;
  std::string scoreMap;
  double timeout = 0;  // seconds per picture; 0 is no limit
  CLI::Option* srcOutOption = nullptr;
  CLI::Option* mapOutOption = nullptr;
  CLI::Option* scoreMapOption = nullptr;
};

// What a search costs: tested points, candidates times points per outline,
// and where the search stands at a progress report.
class SearchCost {
 public:
  SearchCost(std::span<const TOutline> table, int width, int height) {
    for (const TOutline& e : table) {
      const std::int64_t columns = std::max<std::int64_t>(0, std::int64_t(width) - 2 * e.a);
      const std::int64_t rows = std::max<std::int64_t>(0, std::int64_t(height) - 2 * e.b);
      const double points = e.count > 0 ? e.count - 1 : 0;
      before_.push_back(total_);
      rowCost_.push_back(double(columns) * points);
      total_ += double(columns) * double(rows) * points;
    }
  }
  double points() const { return total_; }
  // Share of the points tested once `p` is scanned, 0 to 1.
  double done(const SearchProgress& p, std::span<const TOutline> table) const {
    if (total_ <= 0 || p.index < 0 || std::size_t(p.index) >= before_.size()) return 0;
    const TOutline& e = table[std::size_t(p.index)];
    const double rows = std::max(0, p.y - e.b);
    return std::min(1.0, (before_[std::size_t(p.index)] + rows * rowCost_[std::size_t(p.index)]) /
                             total_);
  }

 private:
  std::vector<double> before_;
  std::vector<double> rowCost_;
  double total_ = 0;
};

// Outline points the bit-sliced search tests per second on one core of an
// AVX-512 machine: about 3e11 with radii near 300, 1e11 with radii near 1000
// (rows far apart); only for telling the user what to expect of a long run,
// so the slower figure.
constexpr double kPointsPerSecond = 1.0e11;
// Runs expected to take longer than this are announced before they start.
constexpr double kAnnounceSeconds = 10;

std::string roughDuration(double seconds) {
  if (seconds < 90) return std::to_string(int(std::lround(seconds))) + " seconds";
  if (seconds < 90 * 60) return std::to_string(int(std::lround(seconds / 60))) + " minutes";
  return std::to_string(int(std::lround(seconds / 3600))) + " hours";
}

nlohmann::ordered_json detectionJson(const std::string& file, const Bitmap& src,
                                     const SearchResult& s) {
  nlohmann::ordered_json json;
  json["file"] = utf8Text(file);
  json["width"] = src.width();
  json["height"] = src.height();
  json["x"] = s.found ? nlohmann::ordered_json(s.head.x) : nullptr;
  json["y"] = s.found ? nlohmann::ordered_json(s.head.y) : nullptr;
  json["radius"] = s.found ? nlohmann::ordered_json(s.radius) : nullptr;
  json["score"] = s.bestScore;
  json["found"] = s.found;
  return json;
}

struct DetectSetup {
  std::int32_t minRadius = 0;
  std::int32_t maxRadius = 0;
  double timeout = 0;
  int threads = 0;
  OutputPlace srcOut;
  OutputPlace mapOut;
  OutputPlace scoreMap;
};

// --score-map: the exact search's score picture of `original` (the picture
// before the run drew on it) over the run's outlines, with the winner drawn.
void writeExactScorePicture(const Bitmap& original, std::span<const TOutline> table,
                            const THead& head, bool found, const std::string& target) {
  saveBitmap(exactScorePicture(original, table, head, found), std::filesystem::path(target));
}

std::string detectPicture(PictureJob& job, DetectionRun& run, const DetectSetup& setup,
                          Progress& progress) {
  Bitmap src = loadWorkingImage(job);
  const SearchCost cost(run.outlines(), src.width(), src.height());
  const double seconds = cost.points() / kPointsPerSecond;
  if (seconds >= kAnnounceSeconds)
    progress.note(printable(job.name) + ": " + std::to_string(job.width) + " x " +
                  std::to_string(job.height) + " with radii " + std::to_string(setup.minRadius) +
                  " to " + std::to_string(setup.maxRadius) + " will take roughly " +
                  roughDuration(seconds));

  DetectionHooks hooks;
  std::string reached;  // "radius 18, 40%"
  if (progress.shown() || setup.timeout > 0) {
    hooks.progress = [&](const SearchProgress& p) {
      const int percent = int(100 * cost.done(p, run.outlines()));
      std::string now = "radius " + std::to_string(p.radius) + ", " + std::to_string(percent) + "%";
      if (now == reached) return;
      reached = std::move(now);
      progress.update(job, reached);
    };
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(setup.timeout));
  if (setup.timeout > 0) hooks.stopRequested = [&] { return Clock::now() >= deadline; };

  const Bitmap original = setup.scoreMap.used() ? src : Bitmap();
  Bitmap map;
  const DetectionResult result = run.run(src, map, hooks, setup.threads);
  if (result.stopped) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", setup.timeout);
    throw UserError(std::string("detection stopped at the time limit of ") + limit +
                    " s (--timeout)" + (reached.empty() ? "" : " at " + reached));
  }
  if (setup.srcOut.used()) saveBitmap(src, std::filesystem::path(setup.srcOut.fileFor(job.name)));
  if (setup.mapOut.used()) saveBitmap(map, std::filesystem::path(setup.mapOut.fileFor(job.name)));
  if (setup.scoreMap.used())
    writeExactScorePicture(original, run.outlines(), result.search.head, result.search.found,
                           setup.scoreMap.fileFor(job.name));
  return jsonLine(detectionJson(job.name, src, result.search)) + "\n";
}

int runDetect(const CLI::App& command, const DetectOptions& o) {
  refuseUnknownOptions(command);
  if (o.batch.pictures.empty() && o.batch.from.empty())
    throw UsageError("detect needs at least one picture");
  auto setup = std::make_shared<DetectSetup>();
  // The radii follow the window's rules and messages; a refusal is a wrong
  // command line (status 2) that shows the window's message word for word,
  // after the option it is about where it is about one.
  const auto radius = [](const std::string& option, const std::string& text) {
    try {
      return radiusFromText(text);
    } catch (const UserError& e) {
      throw UsageError(option + ": " + e.what());
    }
  };
  setup->minRadius = radius("--min", o.min);
  setup->maxRadius = radius("--max", o.max);
  try {
    checkRadiusRange(setup->minRadius, setup->maxRadius);
  } catch (const UserError& e) {
    throw UsageError(e.what());
  }
  if (!(o.timeout >= 0)) throw UsageError("--timeout must be a number of seconds above 0");
  setup->timeout = o.timeout;
  setup->threads = o.batch.threadsPerPicture();
  const bool several = o.batch.several();
  if (o.srcOutOption->count()) setup->srcOut = OutputPlace("--src-out", o.srcOut, "_src", several);
  if (o.mapOutOption->count()) setup->mapOut = OutputPlace("--map-out", o.mapOut, "_map", several);
  if (o.scoreMapOption->count())
    setup->scoreMap = OutputPlace("--score-map", o.scoreMap, "_scores", several);
  OutputGuard guard({&setup->srcOut, &setup->mapOut, &setup->scoreMap});
  Progress progress(o.batch.progressShown());
  return runBatch(o.batch, guard, [&] {
    // Each worker has its own run: the outline table and best candidate.
    auto run = std::make_shared<DetectionRun>(setup->minRadius, setup->maxRadius);
    return PictureWork([run, setup, &progress](PictureJob& job) {
      return detectPicture(job, *run, *setup, progress);
    });
  }, progress);
}

int runOutline(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > 2) throw UsageError("outline takes A and an optional B");
  std::int32_t a = 0;
  std::int32_t b = 0;
  try {
    a = radiusFromText(words[0]);
    checkRadiusRange(a, a);
    b = words.size() == 2 ? radiusFromText(words[1]) : verticalSemiAxis(a);
    // Step 0 is (0, -b) and must fit a 16-bit step.
    if (b < 1 || b > 32768)
      throw UserError("Vertical semi-axis " + std::to_string(b) + " is out of range: 1 to 32768");
  } catch (const UserError& e) {
    throw UsageError(e.what(), true);
  }
  TOutline outline;
  makeEllipticalOutline(outline, a, b);
  const SlopePoint slope = slopePoint(a, b);
  nlohmann::ordered_json json{{"a", a}, {"b", b}, {"P", slope.P}, {"Q", slope.Q},
                              {"count", outline.count}};
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  std::int64_t x = 0;
  std::int64_t y = 0;
  for (std::int32_t k = 0; k < outline.count; ++k) {
    x += outline.steps[k].dx;
    y += outline.steps[k].dy;
    points.push_back({x, y});
  }
  json["points"] = std::move(points);
  std::printf("%s\n", jsonLine(json).c_str());
  return 0;
}

}  // namespace

void addFaceCommands(CLI::App& app, CommandTable& table) {
  auto detect = std::make_shared<DetectOptions>();
  CLI::App* command = app.add_subcommand(
      "detect",
      "The window's face detector: the best upright ellipse on each picture's edge map, with "
      "horizontal radii from --min to --max (default 16 and 25, at most 25 radii). The ellipse is "
      "about 1.2 times as high as wide and tried at every centre where it fits. Prints one JSON line "
      "per picture: {\"file\",\"width\",\"height\",\"x\",\"y\",\"radius\",\"score\",\"found\"}, x and y "
      "the centre in edge-map coordinates as the window's labels show them, score per thousand; "
      "when nothing is found, found is false and x, y and radius are null.");
  command->footer(
      "Several pictures need --src-out, --map-out and --score-map to name folders (an existing "
      "one, or a name ending in /): face.bmp gives face_src.bmp, face_map.bmp, face_scores.bmp "
      "there. A run expected to take more than about ten seconds says so first on standard error.");
  command->add_option("--min", detect->min, "smallest horizontal radius searched (default 16)")
      ->type_name("N");
  command->add_option("--max", detect->max, "largest horizontal radius searched (default 25)")
      ->type_name("N");
  detect->srcOutOption =
      command->add_option("--src-out", detect->srcOut, "writes the picture with the ellipse drawn (the left view)")
          ->type_name("FILE|DIR");
  detect->mapOutOption =
      command->add_option("--map-out", detect->mapOut, "writes the edge map with the ellipse drawn (the right view)")
          ->type_name("FILE|DIR");
  detect->scoreMapOption =
      command
          ->add_option("--score-map", detect->scoreMap,
                       "writes the search's score picture: each centre's best score over the radii, dark "
                       "blue (low) to yellow (the picture's best), black where no ellipse fits, in "
                       "edge-map coordinates, the chosen ellipse in red")
          ->type_name("FILE|DIR");
  command->add_option("--timeout", detect->timeout,
                      "stops a picture's search after SECONDS (that picture fails)")
      ->type_name("SECONDS");
  addBatchOptions(*command, detect->batch);
  table.push_back({command,
                   "PICTURE... [--min N] [--max N] [--src-out FILE|DIR] [--map-out FILE|DIR] "
                   "[--score-map FILE|DIR] [--timeout SECONDS] [--jobs N] [--from LIST] [--threads N] "
                   "[--quiet]",
                   [command, detect] { return runDetect(*command, *detect); }});

  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* outline = app.add_subcommand(
      "outline",
      "Prints an ellipse's outline as JSON. A is the horizontal radius, B the vertical one "
      "(default: the detector's B for A); the JSON holds a, b, the slope point P and Q, the count "
      "and the points.");
  outline->add_option("A B", *words, "the radii");
  table.push_back({outline, "A [B]", [outline, words] {
                     refuseUnknownOptions(*outline);
                     return runOutline(*words);
                   }});
  table.back().exitStatuses = {0, 2};
}
