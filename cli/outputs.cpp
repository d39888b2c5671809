#include "cli/outputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "cli/usage.h"
#include "cli/text_out.h"
#include "picture/file_io.h"
#include "image/user_error.h"

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The extension rule of the picture writer, checked before any work.
void checkWritableName(const std::string& option, const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  const std::string kind = lowerCase(extension);
  if (kind != ".bmp" && kind != ".png")
    throw UsageError(option + " " + printable(path) + ": unknown picture file extension (" +
                     printable(extension.empty() ? "." : extension) + "), use .bmp or .png");
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty() && !isFolder(parent.string()))
    throw UsageError(option + " " + printable(path) + ": the folder " +
                     printable(parent.string()) + " does not exist");
}

}  // namespace

OutputPlace::OutputPlace(std::string option, std::string path, std::string suffix,
                         bool severalPictures)
    : option_(std::move(option)), path_(std::move(path)), suffix_(std::move(suffix)), used_(true) {
  if (path_.empty())
    throw UsageError(option_ + " needs a file or folder name (it was given an empty one)");
  folder_ = path_.back() == '/' || isFolder(path_);
  if (folder_) {
    std::string bare = path_;  // "a.bmp/" does not exist as such when a.bmp is a file
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    if (exists(bare) && !isFolder(bare))
      throw UsageError(option_ + " " + printable(path_) + " is a file, not a folder");
    return;
  }
  if (severalPictures)
    throw UsageError(option_ +
                     " must name a folder (an existing one, or a name ending in /) "
                     "when several pictures are given");
  // "-" is standard output, and a device or FIFO (/dev/stdout) is written in
  // place as a bitmap: their names need no extension.
  struct stat st {};
  if (path_ == "-" || (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) return;
  checkWritableName(option_, path_);
}

std::string OutputPlace::fileFor(const std::string& picture, std::size_t number) const {
  if (!folder_) return path_;
  if (name_) return (fs::path(path_) / name_(picture, number)).string();
  const std::string stem = fs::path(picture).stem().string();
  return (fs::path(path_) / (stem + suffix_ + ".bmp")).string();
}

void OutputPlace::prepare() const {
  if (!folder_) return;
  std::error_code error;
  fs::create_directories(path_, error);
  if (error || !isFolder(path_))
    throw UserError("Cannot create folder " + printable(path_) + ": " +
                    (error ? error.message() : std::string("not a folder")));
}

std::vector<std::string> fileIdentity(const std::string& path) {
  std::vector<std::string> keys;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    keys.push_back("inode " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
  std::error_code error;
  fs::path normal = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) normal = fs::absolute(path, error).lexically_normal();
  keys.push_back("path " + normal.string());
  return keys;
}

OutputGuard::OutputGuard(std::vector<const OutputPlace*> places) {
  for (const OutputPlace* place : places)
    if (place->used()) places_.push_back(place);
}

void OutputGuard::prepareFolders() const {
  for (const OutputPlace* place : places_) place->prepare();
}

void OutputGuard::addInput(const std::string& picture) {
  for (const std::string& key : fileIdentity(picture)) inputs_.insert(std::hash<std::string>{}(key));
}

std::string OutputGuard::claimOutputs(const std::string& picture, std::size_t number) {
  for (const OutputPlace* place : places_) {
    const std::string target = place->fileFor(picture, number);
    if (const std::string refusal = outputRefusal(target); !refusal.empty())
      return place->option() + " " + printable(target) + ": " + refusal;
    const std::vector<std::string> keys = fileIdentity(target);
    for (const std::string& key : keys) {
      const std::size_t hash = std::hash<std::string>{}(key);
      if (inputs_.count(hash))
        return place->option() + " would write over the picture " + printable(target);
      const auto claimed = outputs_.find(hash);
      if (claimed == outputs_.end()) continue;
      if (claimed->second.number != number)
        return "two pictures would both be written to " + printable(target);
      return claimed->second.place->option() + " and " + place->option() +
             " would both write " + printable(target);
    }
    for (const std::string& key : keys)
      outputs_.emplace(std::hash<std::string>{}(key), Claim{number, place});
  }
  return {};
}
