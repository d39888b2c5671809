#include "picture/image_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/user_error.h"
#include "picture/file_io.h"
#include "picture/photo_readers.h"

namespace {

namespace fs = std::filesystem;

// PNG allows 2^31 - 1 pixels a side, but readers (libpng's own defaults among
// them) refuse more than a million: a wider file would be written for nothing.
constexpr int kPngMaxSide = 1000000;

enum class Format { Bmp, Png };

// Standard output, or an existing device or FIFO (a symlink to one too).
bool isStream(const fs::path& path) {
  struct stat st;
  return path == "-" ||
         (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

// The extension chooses; a stream without .bmp or .png gets a 24-bit bitmap.
Format formatOf(const fs::path& path) {
  const std::string extension = extensionOf(path);
  const std::string kind = lowerCase(extension);
  if (kind == "bmp") return Format::Bmp;
  if (kind == "png") return Format::Png;
  if (isStream(path)) return Format::Bmp;
  throw UserError("Cannot write file " + displayPath(path) + ": unknown picture file extension (." +
                  extension + "), use .bmp or .png");
}

// The rows stream from the image; rows never written go out as zeros without
// being read (a hole in a regular file).
void writeBmp(const Bitmap& image, OutputFile& out) {
  const std::vector<std::uint8_t> header = bmp24Header(image);
  out.write(header.data(), header.size());
  const std::vector<bool> written = image.pixelPagesWritten();
  const std::size_t padding = bmp24RowPadding(image);
  for (int y = image.height() - 1; y >= 0; --y) {
    image.rowPieces(written, y, [&](const std::uint8_t* bytes, std::size_t n) {
      if (bytes) {
        out.write(bytes, n);
      } else {
        out.zeros(n);
      }
    });
    out.zeros(padding);
  }
}

// ---- PNG: written by the PNG module (photo_readers.h), through this sink ----

int toOutputFile(void* out, const std::uint8_t* bytes, std::size_t n, std::string* failure) {
  try {
    static_cast<OutputFile*>(out)->write(bytes, n);
    return 0;
  } catch (const std::exception& e) {
    *failure = e.what();
    return 1;
  }
}

void writePng(const Bitmap& image, OutputFile& out) {
  std::string failure;
  switch (pngWriter().write(&image, toOutputFile, &out, &failure)) {
    case 0: return;
    case 2: throw std::bad_alloc();
    default: break;
  }
  // A failed write already says why in full; libpng's own text is a reason.
  if (failure.rfind("Cannot write file ", 0) == 0) throw UserError(failure);
  out.fail(failure);
}

}  // namespace

void saveBitmap(const Bitmap& image, const std::filesystem::path& path) {
  const Format format = formatOf(path);
  if (format == Format::Png) {
    const std::string name = outputName(path);
    // PNG has no way to hold a picture without pixels.
    if (image.empty())
      throw UserError("Cannot write file " + name + ": a PNG picture cannot be empty (0 x 0)");
    if (image.width() > kPngMaxSide || image.height() > kPngMaxSide)
      throw UserError("Cannot write file " + name + ": a PNG picture can be at most " +
                      std::to_string(kPngMaxSide) + " pixels wide and high, this one is " +
                      std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                      " (write it as .bmp)");
  }
  OutputFile out(path);
  if (format == Format::Png) {
    writePng(image, out);
  } else {
    writeBmp(image, out);
  }
  out.commit();
}
