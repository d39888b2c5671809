#include "picture/picture_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/user_error.h"
#include "picture/file_io.h"
#include "picture/photo.h"

const std::vector<std::string>& workingPictureExtensions() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> all;
    for (const PictureFormatRecord& record : pictureFormats())
      for (const char* extension : record.extensions) all.push_back(extension);
    return all;
  }();
  return kinds;
}

bool isWorkingPictureExtension(const std::string& kind) {
  const std::vector<std::string>& kinds = workingPictureExtensions();
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool isFolder(const std::filesystem::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::filesystem::path> picturesInFolder(const std::filesystem::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw UserError("Cannot open folder " + displayPath(folder), std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!isWorkingPictureExtension(lowerCase(extensionOf(name)))) continue;
    struct stat st;
    if (stat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::vector<std::filesystem::path> pictures;
  pictures.reserve(names.size());
  for (const std::string& name : names) pictures.push_back(folder / name);
  return pictures;
}

std::vector<std::string> withFolderPictures(const std::vector<std::string>& names) {
  std::vector<std::string> pictures;
  pictures.reserve(names.size());
  for (const std::string& name : names) {
    if (name == "-" || !isFolder(name)) {
      pictures.push_back(name);
      continue;
    }
    const std::vector<std::filesystem::path> inside = picturesInFolder(name);
    // A folder without pictures stays: reading it fails as any folder does.
    if (inside.empty()) pictures.push_back(name);
    for (const std::filesystem::path& picture : inside) pictures.push_back(picture.native());
  }
  return pictures;
}

bool anyFolder(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return name != "-" && isFolder(name); });
}

namespace {

std::string upperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

std::optional<std::string> pictureWithAnyExtension(const std::string& base) {
  for (const std::string& ext : workingPictureExtensions())
    for (const std::string& form : {ext, upperCase(ext)}) {
      const std::string path = base + "." + form;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
  return std::nullopt;
}
