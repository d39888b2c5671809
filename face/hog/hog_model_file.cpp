/*
 * Locates the model file, reads it whole and keeps the parsed model for later callers.
 * sharedHogModel() gets the path from hogModelPath(), which prefers the environment variable and
 * otherwise climbs from the program's folder, then passes the bytes to hogModelFromBytes().
 */
#include "face/hog/hog_model_file.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "face/hog/hog_detector.h"
#include "image/plugin.h"
#include "image/user_error.h"

#ifndef OVALFACE_DATADIR
#define OVALFACE_DATADIR "share"
#endif

namespace {

constexpr const char* kModelFile = "hog_frontal_face.dat";

// The program's folder (or what stands for it in a library, image/plugin.h).
std::string exeFolder() {
  std::string folder = thisProgramsFolder();
  // With a trailing slash the first parent_path() would only drop the slash and waste a step of
  // the search. A lone "/" is kept.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::shared_ptr<const HogModel> sharedHogModel() {
  static std::mutex mutex;
  static std::shared_ptr<const HogModel> model;
  // Held through the whole load, so threads arriving together wait for one read instead of each
  // doing their own.
  std::lock_guard<std::mutex> lock(mutex);
  if (model) return model;
  const std::string path = hogModelPath();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UserError("Cannot read the face model " + path);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) throw UserError("Cannot read the face model " + path);
  HogModel read;
  try {
    read = hogModelFromBytes(bytes);
  } catch (const std::exception& e) {
    throw UserError("The face model " + path + " is not valid: " + e.what());
  }
  // Set only after a successful parse: a throw above leaves it empty and the next call tries
  // again.
  model = std::make_shared<const HogModel>(std::move(read));
  return model;
}

std::string hogModelPath() {
  // An empty variable counts as unset, but a wrong name is an error and does not fall back to the
  // search.
  if (const char* env = std::getenv("OVALFACE_HOG_MODEL"); env && *env) {
    if (!std::filesystem::is_regular_file(env))
      throw UserError(std::string("Cannot find the face model ") + env + " (named by OVALFACE_HOG_MODEL)");
    return env;
  }
  std::filesystem::path dir = exeFolder();
  // From /opt/app/bin this tries /opt/app/bin, /opt/app, /opt and /.
  for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path()) {
    const std::filesystem::path candidate = dir / OVALFACE_DATADIR / "ovalface" / kModelFile;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    if (dir == dir.parent_path()) break;
  }
  throw UserError(std::string("Cannot find the face model ") + kModelFile + " beside the program (in " +
                  OVALFACE_DATADIR + "/ovalface/); reinstall, or name it with OVALFACE_HOG_MODEL");
}
