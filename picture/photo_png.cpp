// PNG through libpng: any depth, palette, grey and alpha become 8-bit blue-green-
// red rows; 16-bit channels are rounded to 8 bits; alpha is put on white.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

constexpr const char* kPng = "PNG";

struct PngSource {
  PhotoBytes file;
  std::size_t at = 0;
  std::string failure;   // libpng's first error text
  bool cutShort = false;
};

void pngRead(png_structp png, png_bytep to, png_size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->file.size() - source->at < n) {
    source->cutShort = true;
    png_error(png, "cut short");
  }
  std::memcpy(to, source->file.data() + source->at, n);
  source->at += n;
}

void pngError(png_structp png, png_const_charp text) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (source->failure.empty()) source->failure = text;
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

class PngReader {
 public:
  PngReader(PhotoBytes file) {
    source_.file = file;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, pngError, pngWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) throw UserError("Not enough memory for the picture");
    png_set_read_fn(png_, &source_, pngRead);
    // The size limits are this program's own (checkPhotoSize), not libpng's.
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    // Text and other ancillary chunks are not kept beyond libpng's own bounds.
    png_set_chunk_malloc_max(png_, 8u << 20);
  }
  ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Only plain values live in these frames: libpng leaves them by longjmp.
  bool readHeader() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_info(png_, info_);
    return true;
  }

  // The picture as rows of `channels` (3: blue-green-red, 4: with alpha) bytes a
  // pixel; `rows` point into the working image or a buffer.
  bool readRows(png_bytep* rows, int height, int* rowReached) {
    if (setjmp(png_jmpbuf(png_))) return false;
    const int passes = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < height; ++y) {
        *rowReached = y;
        png_read_row(png_, rows[y], nullptr);
      }
    return true;
  }

  // Transforms to 8-bit blue-green-red, with alpha when the picture has any;
  // returns the bytes a pixel.
  int setTransforms() {
    const int type = png_get_color_type(png_, info_);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png_, info_, PNG_INFO_tRNS);
    png_set_scale_16(png_);
    png_set_packing(png_);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_expand_gray_1_2_4_to_8(png_);
      png_set_gray_to_rgb(png_);
    }
    if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
    png_set_bgr(png_);
    return alpha ? 4 : 3;
  }

  [[noreturn]] void fail(const std::string& name, int height, int rowReached) const {
    if (source_.cutShort) {
      if (height > 0)
        photoCutShort(kPng, name, "its data ends at row " + std::to_string(rowReached) + " of " +
                                      std::to_string(height));
      photoCutShort(kPng, name, "its data ends inside the headers");
    }
    photoNotValid(kPng, name, source_.failure);
  }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  std::size_t fileSize() const { return source_.file.size(); }

 private:
  PngSource source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngHead {
  int width = 0;
  int height = 0;
  int bits = 0;
};

PngHead readHead(PngReader& reader, const std::string& name) {
  if (!reader.readHeader()) reader.fail(name, 0, 0);
  const png_uint_32 width = png_get_image_width(reader.png(), reader.info());
  const png_uint_32 height = png_get_image_height(reader.png(), reader.info());
  checkPhotoSize(kPng, width, height, reader.fileSize(), name);
  const int bits = png_get_bit_depth(reader.png(), reader.info()) *
                   png_get_channels(reader.png(), reader.info());
  return {int(width), int(height), bits};
}

}  // namespace

PhotoInfo pngInfo(PhotoBytes file, const std::string& name) {
  PngReader reader(file);
  const PngHead head = readHead(reader, name);
  return {head.width, head.height, head.bits};
}

Bitmap decodePng(PhotoBytes file, const std::string& name) {
  PngReader reader(file);
  const PngHead head = readHead(reader, name);
  const int channels = reader.setTransforms();
  Bitmap image(head.width, head.height, clBlack, head.bits);
  std::vector<png_bytep> rows(std::size_t(head.height));
  std::vector<std::uint8_t> withAlpha;
  if (channels == 3) {
    for (int y = 0; y < head.height; ++y) rows[std::size_t(y)] = image.row(y);
  } else {
    // Interlaced passes fill the rows bit by bit: the whole picture is kept
    // with its alpha, then put on white.
    const std::size_t rowBytes = std::size_t(head.width) * 4;
    withAlpha.resize(rowBytes * std::size_t(head.height));
    for (int y = 0; y < head.height; ++y) rows[std::size_t(y)] = withAlpha.data() + rowBytes * std::size_t(y);
  }
  int rowReached = 0;
  if (!reader.readRows(rows.data(), head.height, &rowReached))
    reader.fail(name, head.height, rowReached);
  if (channels == 4)
    for (int y = 0; y < head.height; ++y) {
      const std::uint8_t* from = rows[std::size_t(y)];
      std::uint8_t* to = image.row(y);
      for (int x = 0; x < head.width; ++x, from += 4, to += 3) {
        to[0] = onWhite(from[0], from[3]);
        to[1] = onWhite(from[1], from[3]);
        to[2] = onWhite(from[2], from[3]);
      }
    }
  return image;
}
