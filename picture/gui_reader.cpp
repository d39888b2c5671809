#include "picture/gui_reader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "image/user_error.h"

namespace {

constexpr const char* kModuleName = "ovalface-picture-gui.so";

// This program's folder, with a trailing slash; empty when unknown.
std::string thisProgramsFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  const std::string self(buffer.data(), std::size_t(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

// The module: beside the running program, else where an installation puts it
// relative to the bin/ folder, else where this build made it.
const GuiReaderTable& guiReader() {
  static std::once_flag once;
  static const GuiReaderTable* table = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::string folder = thisProgramsFolder();
    const std::string candidates[] = {folder.empty() ? "" : folder + kModuleName,
                                      folder.empty() ? "" : folder + OVALFACE_PICTURE_GUI_FROM_BINDIR,
                                      OVALFACE_PICTURE_GUI_BUILT};
    for (const std::string& candidate : candidates) {
      if (candidate.empty() || access(candidate.c_str(), R_OK) != 0) continue;
      void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) {
        failure = "Cannot load the picture module " + candidate + ": " + dlerror();
        return;
      }
      using Entry = const GuiReaderTable* (*)();
      const auto entry = reinterpret_cast<Entry>(dlsym(module, "ovalface_picture_gui"));
      table = entry ? entry() : nullptr;
      if (!table || table->version != kGuiReaderVersion) {
        table = nullptr;
        failure = "Cannot load the picture module " + candidate + ": it is from another version";
      }
      return;  // never unloaded: its pictures may outlive any caller
    }
    failure = std::string("Cannot load the picture module ") + kModuleName + ": it is not installed";
  });
  if (!table) throw UserError(failure);
  return *table;
}

GuiPicture callReader(std::span<const std::uint8_t> bytes, const std::string& kind, int boxWidth,
                      int boxHeight, bool sizeOnly) {
  const GuiReaderTable& reader = guiReader();
  GuiPicture picture;
  std::string message, reason;
  switch (reader.read(bytes.data(), bytes.size(), kind.c_str(), boxWidth, boxHeight, sizeOnly,
                      &picture, &message, &reason)) {
    case 0: return picture;
    case 1: throw UserError(message, reason);
    case 2: throw std::bad_alloc();
    default: throw std::runtime_error(message);
  }
}

}  // namespace

GuiPicture readGuiPicture(std::span<const std::uint8_t> bytes, const std::string& kind,
                          int boxWidth, int boxHeight) {
  return callReader(bytes, kind, boxWidth, boxHeight, false);
}

GuiPicture guiMetafileSize(std::span<const std::uint8_t> bytes, const std::string& kind) {
  return callReader(bytes, kind, 0, 0, true);
}
