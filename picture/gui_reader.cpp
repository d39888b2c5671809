#include "picture/gui_reader.h"

#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "image/plugin.h"
#include "image/user_error.h"

namespace {

constexpr const char* kModuleName = "ovalface-picture-gui.so";

// The module: beside the running program, else where an installation puts it
// relative to the bin/ folder, else where this build made it.
const GuiReaderTable& guiReader() {
  static std::once_flag once;
  static const GuiReaderTable* table = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    try {
      using Entry = const GuiReaderTable* (*)();
      const auto entry = reinterpret_cast<Entry>(pluginEntry("picture module", kModuleName,
                                                             OVALFACE_PICTURE_GUI_FROM_BINDIR,
                                                             OVALFACE_PICTURE_GUI_BUILT, "ovalface_picture_gui"));
      table = entry();
      if (!table || table->version != kGuiReaderVersion) {
        table = nullptr;
        failure = std::string("Cannot load the picture module ") + kModuleName + ": it is from another version";
      }
    } catch (const UserError& e) {
      failure = e.what();
    }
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
