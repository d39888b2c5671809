#include "picture/gui_reader.h"

#include <vector>

#include "image/plugin.h"

namespace {

constexpr const char* kModuleName = "ovalface-picture-gui.so";

// The module, from the program's module folder (image/plugin.h).
const GuiReaderTable& guiReader() {
  static PluginTable module("picture module", kModuleName, "ovalface_picture_gui", kGuiReaderVersion);
  return module.table<GuiReaderTable>();
}

GuiPicture callReader(std::span<const std::uint8_t> bytes, const std::string& kind, int boxWidth,
                      int boxHeight, bool sizeOnly) {
  const GuiReaderTable& reader = guiReader();
  GuiPicture picture;
  std::string message, reason;
  rethrowModuleStatus(reader.read(bytes.data(), bytes.size(), kind.c_str(), boxWidth, boxHeight, sizeOnly,
                                  &picture, &message, &reason),
                      message, reason);
  return picture;
}

}  // namespace

GuiPicture readGuiPicture(std::span<const std::uint8_t> bytes, const std::string& kind,
                          int boxWidth, int boxHeight) {
  return callReader(bytes, kind, boxWidth, boxHeight, false);
}

GuiPicture guiMetafileSize(std::span<const std::uint8_t> bytes, const std::string& kind) {
  return callReader(bytes, kind, 0, 0, true);
}
