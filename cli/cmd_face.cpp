// detect: the face detector on picture files; outline: one outline as JSON.
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "cli/commands.h"
#include "face/detection_run.h"
#include "face/radius_text.h"
#include "image/user_error.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

// Where one of --src-out / --map-out sends its picture.
class OutputPlace {
 public:
  OutputPlace(const Args& args, const std::string& option, const char* suffix,
              std::size_t pictures)
      : suffix_(suffix) {
    if (!args.has(option)) return;
    path_ = QString::fromStdString(args.get(option));
    used_ = true;
    folder_ = QFileInfo(path_).isDir() || path_.endsWith('/');
    if (pictures > 1 && !folder_)
      throw UsageError(option +
                       " must name a folder (an existing one, or a name ending in /) "
                       "when several pictures are given");
  }

  bool used() const { return used_; }
  // Where the result of `picture` goes; a missing folder is created first.
  QString target(const QString& picture) const {
    if (folder_ && !QDir().mkpath(path_))
      throw UserError("Cannot create folder " + QFileInfo(path_).absoluteFilePath().toStdString());
    return fileFor(picture);
  }
  // In a folder the file is named after the picture: face.bmp gives face_src.bmp.
  QString fileFor(const QString& picture) const {
    if (!folder_) return path_;
    return QDir(path_).filePath(QFileInfo(picture).completeBaseName() + suffix_ + ".bmp");
  }

 private:
  QString path_;
  QString suffix_;
  bool used_ = false;
  bool folder_ = false;
};

// Two pictures of the same name from different folders would overwrite each
// other's results; refuse before any work.
void refuseSharedNames(const std::vector<std::string>& pictures, const OutputPlace& place) {
  if (!place.used()) return;
  std::set<QString> names;
  for (const std::string& picture : pictures) {
    const QString name = QFileInfo(place.fileFor(QString::fromStdString(picture))).absoluteFilePath();
    if (!names.insert(name).second)
      throw UsageError("two pictures would both be written to " + name.toStdString());
  }
}

std::string detectionJson(const std::string& file, const Bitmap& src, const SearchResult& s) {
  std::string json = "{\"file\":" + jsonString(file) + ",\"width\":" + std::to_string(src.width()) +
                     ",\"height\":" + std::to_string(src.height());
  if (s.found) {
    json += ",\"x\":" + std::to_string(s.head.x) + ",\"y\":" + std::to_string(s.head.y) +
            ",\"radius\":" + std::to_string(s.radius);
  } else {
    json += ",\"x\":null,\"y\":null,\"radius\":null";
  }
  json += ",\"score\":" + std::to_string(s.bestScore);
  json += std::string(",\"found\":") + (s.found ? "true" : "false") + "}";
  return json;
}

// "[2/5] face.bmp: radius 18" on one terminal line, rewritten as the search moves on.
class Progress {
 public:
  Progress(bool shown, std::size_t total) : shown_(shown), total_(total) {}

  void start(std::size_t number, const std::string& file) {
    if (!shown_) return;
    prefix_ = std::string("[").append(std::to_string(number)).append("/");
    prefix_.append(std::to_string(total_)).append("] ").append(file);
    lastRadius_ = -1;
    std::fprintf(stderr, "\r\033[K%s", prefix_.c_str());
  }
  std::function<void(const SearchProgress&)> hook() {
    if (!shown_) return {};
    return [this](const SearchProgress& p) {
      if (p.radius != lastRadius_) {
        lastRadius_ = p.radius;
        std::fprintf(stderr, "\r\033[K%s: radius %d", prefix_.c_str(), int(p.radius));
      }
    };
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool shown_;
  std::size_t total_;
  std::string prefix_;
  std::int32_t lastRadius_ = -1;
};

void detectOne(const std::string& file, DetectionRun& run, int threads, const OutputPlace& srcOut,
               const OutputPlace& mapOut, const OutputPlace& scoreOut, Progress& progress) {
  const QString path = QString::fromStdString(file);
  Bitmap src = toBitmap(loadPicture(path));
  const Bitmap original = scoreOut.used() ? src : Bitmap();
  Bitmap map;
  DetectionHooks hooks;
  hooks.progress = progress.hook();
  const DetectionResult result = run.run(src, map, hooks, threads);
  progress.finish();
  if (srcOut.used()) saveBitmap(src, srcOut.target(path));
  if (mapOut.used()) saveBitmap(map, mapOut.target(path));
  if (scoreOut.used())
    writeExactScorePicture(original, run.outlines(), result.search.head, result.search.found,
                           scoreOut.target(path).toStdString());
  std::printf("%s\n", detectionJson(file, src, result.search).c_str());
  std::fflush(stdout);
}

}  // namespace

int cmdDetect(const std::vector<std::string>& words) {
  const Args args = Args::parse(
      words, {"--min", "--max", "--src-out", "--map-out", "--score-map", "--threads"});
  const int threads = threadsOption(args);
  const std::vector<std::string>& pictures = args.positional;
  if (pictures.empty()) throw UsageError("detect needs at least one picture");
  // The radii follow the window's rules and messages; a refusal is a wrong
  // command line (status 2) that shows the window's message word for word.
  // One run (one outline table) serves the whole batch.
  std::optional<DetectionRun> run;
  try {
    run.emplace(radiusFromText(args.get("--min", "16")), radiusFromText(args.get("--max", "25")));
  } catch (const UserError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  const OutputPlace srcOut(args, "--src-out", "_src", pictures.size());
  const OutputPlace mapOut(args, "--map-out", "_map", pictures.size());
  refuseSharedNames(pictures, srcOut);
  refuseSharedNames(pictures, mapOut);
  const OutputPlace scoreOut(args, "--score-map", "_scores", pictures.size());
  refuseSharedNames(pictures, scoreOut);

  const bool several = pictures.size() > 1;
  Progress progress(isatty(STDERR_FILENO) != 0, pictures.size());
  bool anyFailed = false;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    progress.start(i + 1, pictures[i]);
    try {
      detectOne(pictures[i], *run, threads, srcOut, mapOut, scoreOut, progress);
    } catch (const UserError& e) {
      progress.finish();
      // In a batch the message says which picture it is about.
      if (several) std::fprintf(stderr, "%s: %s\n", pictures[i].c_str(), e.what());
      else std::fprintf(stderr, "%s\n", e.what());
      anyFailed = true;
    }
  }
  return anyFailed ? 1 : 0;
}

int cmdOutline(const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {});
  if (args.positional.empty() || args.positional.size() > 2)
    throw UsageError("outline takes A and an optional B");
  std::int32_t a = 0;
  std::int32_t b = 0;
  try {
    a = radiusFromText(args.positional[0]);
    checkRadiusRange(a, a);
    b = args.positional.size() == 2 ? radiusFromText(args.positional[1]) : verticalSemiAxis(a);
    // Step 0 is (0, -b) and must fit a 16-bit step.
    if (b < 1 || b > 32768)
      throw UserError("Vertical semi-axis " + std::to_string(b) + " is out of range: 1 to 32768");
  } catch (const UserError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  TOutline outline;
  makeEllipticalOutline(outline, a, b);
  const SlopePoint slope = slopePoint(a, b);
  std::string json = "{\"a\":" + std::to_string(a) + ",\"b\":" + std::to_string(b) +
                     ",\"P\":" + std::to_string(slope.P) + ",\"Q\":" + std::to_string(slope.Q) +
                     ",\"count\":" + std::to_string(outline.count) + ",\"points\":[";
  std::int64_t x = 0;
  std::int64_t y = 0;
  for (std::int32_t k = 0; k < outline.count; ++k) {
    x += outline.steps[k].dx;
    y += outline.steps[k].dy;
    if (k > 0) json += ',';
    json.append("[").append(std::to_string(x)).append(",").append(std::to_string(y)).append("]");
  }
  json += "]}";
  std::printf("%s\n", json.c_str());
  return 0;
}
