// PNG writing through libpng, in the PNG module (photo_readers.h): rows straight
// from the image, blue-green-red, handed to the caller's sink.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "picture/photo_readers.h"

namespace {

struct PngState {
  PngSink sink = nullptr;
  void* context = nullptr;
  std::string failure;  // the first message, for the user
};

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->sink(state->context, data, n, &state->failure) != 0) png_error(png, "write");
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

int writePng(const Bitmap* image, PngSink sink, void* context, std::string* failure) {
  try {
    PngState state;
    state.sink = sink;
    state.context = context;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
      png_destroy_write_struct(&png, nullptr);
      *failure = "not enough memory";
      return 1;
    }
    png_set_write_fn(png, &state, pngWrite, pngFlush);
    const std::vector<bool> written = image->pixelPagesWritten();
    std::vector<std::uint8_t> scratch(image->rowBytes());
    const bool ok = pngRows(png, info, *image, written, scratch.data());
    png_destroy_write_struct(&png, &info);
    if (ok) return 0;
    *failure = state.failure;
    return 1;
  } catch (const std::bad_alloc&) {
    return 2;
  }
}

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_png_writer() {
  static constexpr PngWriterTable table{kPngWriterVersion, writePng};
  return &table;
}
