#pragma once
// Icons and metafiles need Qt Gui: icons are read by Qt's reader, metafiles are
// drawn by the helper program and come back as a Qt picture. Both live in a
// small module, ovalface-picture-gui.so, loaded the first time such a picture is
// read, so a program that reads only bitmaps and photos (the command line's
// usual case) never loads Qt. Every program reads them through this one path.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class QImage;

struct GuiPicture {
  std::shared_ptr<const QImage> image;  // what the view shows
  int width = 0;
  int height = 0;
  int bits = 0;
};

// `kind` is "ico", "emf" or "wmf". With boxWidth > 0, a metafile is drawn
// scaled down to fit within boxWidth x boxHeight. Throws the readers' UserError
// ("Icon image is not valid", "Metafile is not valid", ...), or UserError("Cannot
// load the picture module <path>: <reason>") when the module is missing.
GuiPicture readGuiPicture(std::span<const std::uint8_t> bytes, const std::string& kind,
                          int boxWidth = 0, int boxHeight = 0);
// A metafile's size, drawn into a single pixel.
GuiPicture guiMetafileSize(std::span<const std::uint8_t> bytes, const std::string& kind);

// The module's one entry point, ovalface_picture_gui(), gives this table.
struct GuiReaderTable {
  int version;  // kGuiReaderVersion
  // 0: done; 1: UserError (message, reason); 2: out of memory; 3: another failure (message).
  int (*read)(const std::uint8_t* bytes, std::size_t size, const char* kind, int boxWidth,
              int boxHeight, int sizeOnly, GuiPicture* out, std::string* message, std::string* reason);
};
constexpr int kGuiReaderVersion = 1;
