#include "picture/image_file.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/user_error.h"
#include "picture/file_io.h"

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

// ---- PNG through libpng: rows straight from the image, blue-green-red ----

struct PngState {
  OutputFile* out = nullptr;
  std::string failure;  // the first message, for the user
};

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    state->out->write(data, n);
  } catch (const UserError& e) {
    state->failure = e.what();
    failed = true;
  }
  if (failed) png_error(png, "write");  // leaves through png_longjmp, outside the catch
}

void pngFlush(png_structp) {}

// libpng's own texts never reach stderr: the first one is kept for the message.
void pngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  if (state->failure.empty()) state->failure = text;
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Row y as bytes: the image's own memory when all of it was written, otherwise
// assembled in `scratch` with zeros where nothing was written.
const std::uint8_t* pngRow(const Bitmap& image, const std::vector<bool>& written, int y,
                           std::uint8_t* scratch) {
  const std::uint8_t* direct = nullptr;
  image.rowPieces(written, y, [&](const std::uint8_t* bytes, std::size_t n) {
    if (bytes && n == image.rowBytes()) direct = bytes;
  });
  if (direct) return direct;
  std::size_t at = 0;
  image.rowPieces(written, y, [&](const std::uint8_t* bytes, std::size_t n) {
    if (bytes) {
      std::memcpy(scratch + at, bytes, n);
    } else {
      std::memset(scratch + at, 0, n);
    }
    at += n;
  });
  return scratch;
}

// Only plain values live in this frame: libpng leaves it by longjmp on failure.
bool pngRows(png_structp png, png_infop info, const Bitmap& image,
             const std::vector<bool>& written, std::uint8_t* scratch) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < image.height(); ++y)
    png_write_row(png, const_cast<png_bytep>(pngRow(image, written, y, scratch)));
  png_write_end(png, info);
  return true;
}

void writePng(const Bitmap& image, OutputFile& out) {
  PngState state;
  state.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    out.fail("not enough memory");
  }
  png_set_write_fn(png, &state, pngWrite, pngFlush);
  const std::vector<bool> written = image.pixelPagesWritten();
  std::vector<std::uint8_t> scratch(image.rowBytes());
  const bool ok = pngRows(png, info, image, written, scratch.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    // A failed write already says why in full; libpng's own text is a reason.
    if (state.failure.rfind("Cannot write file ", 0) == 0) throw UserError(state.failure);
    out.fail(state.failure);
  }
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
