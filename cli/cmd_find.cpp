// find: the face finder on picture files; eval: the finder measured against
// FDDB-format annotations; the score picture of detect.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <memory>
#include <set>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/text_out.h"
#include "face/fddb.h"
#include "face/finder.h"
#include "face/score_map.h"
#include "image/user_error.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

// Where an output option sends its picture: a file for one picture, or a
// folder (existing, or named with a trailing /) where each picture's result is
// named after it: face.bmp gives face<suffix>.bmp.
class PicturePlace {
 public:
  PicturePlace(const Args& args, const std::string& option, const char* suffix, std::size_t pictures)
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
  QString target(const QString& picture) const {
    if (folder_ && !QDir().mkpath(path_))
      throw UserError("Cannot create folder " + QFileInfo(path_).absoluteFilePath().toStdString());
    return fileFor(picture);
  }
  QString fileFor(const QString& picture) const {
    if (!folder_) return path_;
    return QDir(path_).filePath(QFileInfo(picture).completeBaseName() + suffix_ + ".bmp");
  }
  void refuseSharedNames(const std::vector<std::string>& pictures) const {
    if (!used_) return;
    std::set<QString> names;
    for (const std::string& picture : pictures) {
      const QString name = QFileInfo(fileFor(QString::fromStdString(picture))).absoluteFilePath();
      if (!names.insert(name).second)
        throw UsageError("two pictures would both be written to " + name.toStdString());
    }
  }

 private:
  QString path_;
  QString suffix_;
  bool used_ = false;
  bool folder_ = false;
};

int wholeNumber(const Args& args, const std::string& option, int fallback) {
  if (!args.has(option)) return fallback;
  const std::string text = args.get(option);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 0)
    throw UsageError(option + " needs a whole number of 0 or more, not '" + text + "'");
  return value;
}

const std::vector<std::string> kFinderOptions = {"--skin", "--min-size", "--max-size", "--faces"};

FinderOptions finderOptions(const Args& args) {
  FinderOptions o;
  const std::string skin = args.get("--skin", "crcb");
  if (skin == "crcb") o.skin = SkinModel::crcb;
  else if (skin == "hsv") o.skin = SkinModel::hsv;
  else if (skin == "none") o.skin = SkinModel::none;
  else throw UsageError("--skin must be crcb, hsv or none, not '" + skin + "'");
  o.minSize = wholeNumber(args, "--min-size", o.minSize);
  o.maxSize = wholeNumber(args, "--max-size", 0);
  if (args.has("--max-size") && o.maxSize == 0) throw UsageError("--max-size must be above 0");
  o.maxFaces = wholeNumber(args, "--faces", 0);
  if (o.minSize < 4) throw UsageError("--min-size must be at least 4");
  if (o.maxSize != 0 && o.maxSize < o.minSize)
    throw UsageError("--max-size must not be below --min-size");
  return o;
}

std::string facesJson(const std::vector<FoundFace>& faces) {
  std::string json = "[";
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const FoundFace& f = faces[i];
    if (i) json += ',';
    json += "{\"x\":" + std::to_string(f.x) + ",\"y\":" + std::to_string(f.y) +
            ",\"radius\":" + std::to_string(f.radius) + ",\"height\":" + std::to_string(f.height) +
            ",\"score\":" + std::to_string(f.score) + ",\"skin\":" + std::to_string(f.skin) + "}";
  }
  return json + "]";
}

// "[2/5] face.bmp: size 30" on one terminal line while the finder runs.
class FinderProgressLine {
 public:
  FinderProgressLine(std::size_t total) : shown_(isatty(STDERR_FILENO) != 0), total_(total) {}
  void start(std::size_t number, const std::string& file) {
    if (!shown_) return;
    prefix_ = "[" + std::to_string(number) + "/" + std::to_string(total_) + "] " + file;
    level_ = -1;
    std::fprintf(stderr, "\r\033[K%s", prefix_.c_str());
  }
  FinderHook hook() {
    if (!shown_) return {};
    return [this](const FinderProgress& p) {
      if (p.level != level_) {
        level_ = p.level;
        std::fprintf(stderr, "\r\033[K%s: size %d", prefix_.c_str(), p.radius);
      }
      return true;
    };
  }
  void finish() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool shown_;
  std::size_t total_;
  std::string prefix_;
  int level_ = -1;
};

// Runs `work` on each picture; a failing picture prints its message naming the
// picture and the batch goes on. Returns the exit status.
template <typename Work>
int forEachPicture(const std::vector<std::string>& pictures, FinderProgressLine& progress, Work work) {
  bool anyFailed = false;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    progress.start(i + 1, pictures[i]);
    try {
      work(pictures[i]);
      progress.finish();
    } catch (const UserError& e) {
      progress.finish();
      std::fprintf(stderr, "%s: %s\n", printable(pictures[i]).c_str(), printable(e.what()).c_str());
      anyFailed = true;
    }
  }
  return anyFailed ? 1 : 0;
}

// Draws an ellipse of any angle by its points, one pixel apart.
void drawEllipse(Bitmap& picture, const TEllipse& e, TColor colour) {
  const int steps = std::max(16, int(8 * std::max(e.major, e.minor)));
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  for (int i = 0; i < steps; ++i) {
    const double t = 2 * std::numbers::pi * i / steps;
    const double u = e.major * std::cos(t), v = e.minor * std::sin(t);
    for (int thick = 0; thick <= 1; ++thick)
      picture.setPixel(int(std::lround(e.cx + u * c - v * s)) + thick,
                       int(std::lround(e.cy + u * s + v * c)), colour);
  }
}

std::string ratioJson(int part, int whole) {
  if (whole == 0) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(part) / whole);
  return buf;
}

std::string readWholeFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) throw UserError("Cannot open " + path);
  return file.readAll().toStdString();
}

}  // namespace

int cmdFind(const Args& args) {
  const std::vector<std::string>& pictures = args.positional;
  if (pictures.empty()) throw UsageError("find needs at least one picture");
  const FinderOptions options = finderOptions(args);
  const PicturePlace srcOut(args, "--src-out", "_src", pictures.size());
  const PicturePlace scoreOut(args, "--score-map", "_scores", pictures.size());
  srcOut.refuseSharedNames(pictures);
  scoreOut.refuseSharedNames(pictures);
  FinderProgressLine progress(pictures.size());
  return forEachPicture(pictures, progress, [&](const std::string& file) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(file));
    Bitmap src = toBitmap(loadPicture(std::filesystem::path(file)));
    const FinderResult r = findFaces(src, options, progress.hook(), scoreOut.used());
    if (scoreOut.used()) saveBitmap(finderScorePicture(r), scoreOut.target(path));
    if (srcOut.used()) {
      drawFaces(src, r.faces);
      saveBitmap(src, srcOut.target(path));
    }
    std::printf("{\"file\":%s,\"width\":%d,\"height\":%d,\"grey\":%s,\"faces\":%s}\n",
                jsonString(file).c_str(), src.width(), src.height(), r.grey ? "true" : "false",
                facesJson(r.faces).c_str());
    std::fflush(stdout);
  });
}

int cmdEval(const Args& args) {
  if (args.positional.size() != 1) throw UsageError("eval needs one annotation file");
  if (!args.has("--root")) throw UsageError("eval needs --root DIR, the folder the annotated paths start from");
  const FinderOptions options = finderOptions(args);
  const std::string annotationFile = args.positional[0];
  const std::vector<AnnotatedPicture> annotated = parseFddb(readWholeFile(annotationFile), annotationFile);
  const QDir root(QString::fromStdString(args.get("--root")));
  const QString ext = QString::fromStdString(args.get("--ext", ".bmp"));
  const QString reportDir = QString::fromStdString(args.get("--report"));
  if (args.has("--report") && !QDir().mkpath(reportDir))
    throw UserError("Cannot create folder " + reportDir.toStdString());

  std::vector<std::string> paths;
  for (const AnnotatedPicture& p : annotated) paths.push_back(p.path);
  int pictures = 0, faces = 0, found = 0, matched = 0;
  std::size_t next = 0;
  FinderProgressLine progress(paths.size());
  const int status = forEachPicture(paths, progress, [&](const std::string&) {
    const AnnotatedPicture& a = annotated[next++];
    const QString path = root.filePath(QString::fromStdString(a.path) + ext);
    Bitmap src = toBitmap(loadPicture(path));
    const FinderResult r = findFaces(src, options, progress.hook());
    std::vector<TEllipse> ellipses;
    for (const FoundFace& f : r.faces) ellipses.push_back(uprightEllipse(f.x, f.y, f.radius, f.height));
    const Matching m = matchFaces(ellipses, a.faces);
    ++pictures;
    faces += int(a.faces.size());
    found += int(r.faces.size());
    matched += m.matched;
    std::printf("{\"file\":%s,\"faces\":%zu,\"found\":%zu,\"matched\":%d}\n", jsonString(a.path).c_str(),
                a.faces.size(), r.faces.size(), m.matched);
    std::fflush(stdout);
    if (args.has("--report")) {
      for (const TEllipse& e : a.faces) drawEllipse(src, e, rgb(0, 255, 0));
      drawFaces(src, r.faces, clRed);
      saveBitmap(src, QDir(reportDir).filePath(QFileInfo(path).completeBaseName() + "_report.bmp"));
    }
  });
  std::printf(
      "{\"pictures\":%d,\"faces\":%d,\"found\":%d,\"matched\":%d,\"false_positives\":%d,"
      "\"recall\":%s,\"precision\":%s}\n",
      pictures, faces, found, matched, found - matched, ratioJson(matched, faces).c_str(),
      ratioJson(matched, found).c_str());
  return status;
}

void writeExactScorePicture(const Bitmap& original, std::span<const TOutline> table,
                            const THead& head, bool found, const std::string& target) {
  saveBitmap(exactScorePicture(original, table, head, found), std::filesystem::path(target));
}

void addFinderCommands(CLI::App& app, CommandTable& table) {
  const auto finderOptions = [](CLI::App& command) {
    for (const std::string& option : kFinderOptions) command.add_option(option);
  };
  // Bound to a list so the positional takes every picture; read back by parsedArgs.
  auto pictures = std::make_shared<std::vector<std::string>>();
  CLI::App* find = app.add_subcommand("find");
  find->add_option("PICTURE", *pictures);
  finderOptions(*find);
  find->add_option("--src-out");
  find->add_option("--score-map");
  table[find] = [find, pictures] {
    refuseUnknownOptions(*find);
    return cmdFind(parsedArgs(*find));
  };
  auto annotations = std::make_shared<std::vector<std::string>>();
  CLI::App* eval = app.add_subcommand("eval");
  eval->add_option("ANNOTATIONS", *annotations);
  finderOptions(*eval);
  eval->add_option("--root");
  eval->add_option("--ext");
  eval->add_option("--report");
  table[eval] = [eval, annotations] {
    refuseUnknownOptions(*eval);
    return cmdEval(parsedArgs(*eval));
  };
}
