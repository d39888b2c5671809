#include "picture/gui_reader.h"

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
  static PluginTable module("picture module", kModuleName, OVALFACE_PICTURE_GUI_FROM_BINDIR,
                            OVALFACE_PICTURE_GUI_BUILT, "ovalface_picture_gui", kGuiReaderVersion);
  return module.table<GuiReaderTable>();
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
