// PNG through libpng: any depth, palette, grey and alpha become 8-bit blue-green-
// red rows; 16-bit channels are rounded to 8 bits; alpha is put on white. The
// common kind (8-bit grey, RGB, with or without alpha, not interlaced) is
// decoded here instead, its picture data inflated at once by libdeflate (about
// twice zlib's speed) and its rows unfiltered in place: the same pixels, in
// under half libpng's time. Anything else, and any file that is not clean, is
// left to libpng, which reads it (or says what is wrong with it) as before.
#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "image/little_endian.h"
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
    // Only the chunks the pixels need are read (header, palette,
    // transparency, data, end); text (zTXt and iTXt inflated first), colour
    // profiles and unknown chunks are skipped unread, each costing its CRC:
    // a 1 x 1 picture with 999 text chunks inflating to 8 MiB each took 8 GB.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(png_, 32);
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

  // The picture row by row through `row` (4 bytes a pixel), each handed to
  // `done` (its number) as it comes; not for interlaced pictures.
  template <class Done>
  bool readRowsThrough(png_bytep row, int height, int* rowReached, const Done& done) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_update_info(png_, info_);
    for (int y = 0; y < height; ++y) {
      *rowReached = y;
      png_read_row(png_, row, nullptr);
      done(y);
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
  PhotoBytes file() const { return source_.file; }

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

// Whether every chunk before the picture data fits in the file. libpng takes
// a chunk's memory before reading it: a 300-byte file claiming a 2 GB text
// chunk took 2 GB before it was found cut short.
bool headerChunksFit(PhotoBytes file) {
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = readU32BE(&file[at]);
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) return true;
    if (file.size() - at - 8 < std::size_t(length) + 4) return false;
    at += 12 + std::size_t(length);
  }
  return true;  // what is short of a chunk header, libpng reports
}

PngHead readHead(PngReader& reader, const std::string& name) {
  if (!headerChunksFit(reader.file())) photoCutShort(kPng, name, "its data ends inside the headers");
  if (!reader.readHeader()) reader.fail(name, 0, 0);
  const png_uint_32 width = png_get_image_width(reader.png(), reader.info());
  const png_uint_32 height = png_get_image_height(reader.png(), reader.info());
  checkPhotoSize(kPng, width, height, reader.fileSize(), name);
  const int bits = png_get_bit_depth(reader.png(), reader.info()) *
                   png_get_channels(reader.png(), reader.info());
  return {int(width), int(height), bits};
}

// The picture data of a file whose chunks are all whole: its consecutive
// IDAT chunks from the first, each with its CRC checked. Empty when a chunk
// is cut short or a CRC is wrong.
std::vector<std::uint8_t> pictureData(PhotoBytes file) {
  std::vector<std::uint8_t> data;
  bool inData = false;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = readU32BE(&file[at]);
    if (length > 0x7fffffffu || file.size() - at - 12 < length) return {};
    const std::uint8_t* type = &file[at + 4];
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    if (inData && !idat) break;
    if (idat) {
      inData = true;
      if (libdeflate_crc32(0, type, length + 4) != readU32BE(type + 4 + length)) return {};
      data.insert(data.end(), type + 4, type + 4 + length);
    }
    at += 12 + std::size_t(length);
  }
  return data;
}

// PNG's Paeth predictor (a left, b above, c above left), in masks: its
// choice depends on the picture, and a branch on it is mispredicted often.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int takeA = -int((pa <= pb) & (pa <= pc));
  const int takeB = -int(pb <= pc) & ~takeA;
  return (a & takeA) | (b & takeB) | (c & ~(takeA | takeB));
}

// Sub, Average and Paeth use the pixel to the left: each pixel's channels
// are kept in registers for the next (through memory, every byte would wait
// for the store before it).
struct Sub {
  int operator()(int a, int, int) const { return a; }
};
struct Average {
  int operator()(int a, int b, int) const { return (a + b) >> 1; }
};
struct Paeth {
  int operator()(int a, int b, int c) const { return paeth(a, b, c); }
};

template <typename F>
bool withLeftFilter(std::uint8_t type, F f) {
  switch (type) {
    case 1: f(Sub{}); return true;
    case 3: f(Average{}); return true;
    case 4: f(Paeth{}); return true;
    default: return false;
  }
}

// One pixel of a left-using row: left and corner carry over to the next.
template <std::size_t Bpp, typename Predict>
inline void unfilterPixel(std::uint8_t* row, const std::uint8_t* above, std::uint8_t* left, std::uint8_t* corner,
                          Predict predict) {
#pragma GCC unroll 4
  for (std::size_t k = 0; k < Bpp; ++k) {
    const std::uint8_t up = above[k];
    left[k] = std::uint8_t(row[k] + predict(left[k], up, corner[k]));
    row[k] = left[k];
    corner[k] = up;
  }
}

template <std::size_t Bpp, typename Predict>
void unfilterLeft(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, Predict predict) {
  std::uint8_t left[Bpp] = {}, corner[Bpp] = {};
  for (std::size_t i = 0; i < bytes; i += Bpp) unfilterPixel<Bpp>(row + i, above + i, left, corner, predict);
}

// Two left-using rows at once, the second a pixel behind the first (whose
// pixel above and above-left it needs): each row's pixels wait for the one
// before, and the two chains run side by side.
template <std::size_t Bpp, typename First, typename Second>
void unfilterLeftTwo(std::uint8_t* first, const std::uint8_t* above, std::uint8_t* second, std::size_t bytes,
                     First one, Second two) {
  std::uint8_t left1[Bpp] = {}, corner1[Bpp] = {}, left2[Bpp] = {}, corner2[Bpp] = {};
  unfilterPixel<Bpp>(first, above, left1, corner1, one);
  for (std::size_t i = Bpp; i < bytes; i += Bpp) {
    unfilterPixel<Bpp>(first + i, above + i, left1, corner1, one);
    unfilterPixel<Bpp>(second + i - Bpp, first + i - Bpp, left2, corner2, two);
  }
  unfilterPixel<Bpp>(second + bytes - Bpp, first + bytes - Bpp, left2, corner2, two);
}

// Undoes each row's filter in place, rows of `bytes` after their filter
// byte; the row above the first and the left of a row's first pixel count
// as zeros. False for a filter type PNG does not have.
template <std::size_t Bpp>
bool unfilterRows(std::uint8_t* rows, std::size_t height, std::size_t bytes) {
  const std::vector<std::uint8_t> zeros(bytes, 0);
  const std::uint8_t* above = zeros.data();
  const auto isLeft = [](std::uint8_t type) { return type == 1 || type == 3 || type == 4; };
  for (std::size_t y = 0; y < height;) {
    std::uint8_t* row = rows + y * (bytes + 1);
    const std::uint8_t type = row[0];
    std::uint8_t* next = row + bytes + 1;
    if (y + 1 < height && isLeft(type) && isLeft(next[0])) {
      withLeftFilter(type, [&](auto one) {
        withLeftFilter(next[0], [&](auto two) { unfilterLeftTwo<Bpp>(row + 1, above, next + 1, bytes, one, two); });
      });
      above = next + 1;
      y += 2;
      continue;
    }
    switch (type) {
      case 0: break;
      case 2:
        for (std::size_t i = 0; i < bytes; ++i) row[1 + i] = std::uint8_t(row[1 + i] + above[i]);
        break;
      default:
        if (!withLeftFilter(type, [&](auto predict) { unfilterLeft<Bpp>(row + 1, above, bytes, predict); }))
          return false;
    }
    above = row + 1;
    ++y;
  }
  return true;
}

__attribute__((noinline)) bool unfilter(std::uint8_t* rows, std::size_t height, std::size_t bytes, std::size_t bpp) {
  switch (bpp) {
    case 1: return unfilterRows<1>(rows, height, bytes);
    case 2: return unfilterRows<2>(rows, height, bytes);
    case 3: return unfilterRows<3>(rows, height, bytes);
    default: return unfilterRows<4>(rows, height, bytes);
  }
}

// The most filtered rows the common kind's reader holds at once: beyond it
// libpng reads the picture row by row (a 1 MB file of zeros claiming
// 16384 x 16384 RGBA pixels held 1 GB of rows besides the picture).
constexpr std::size_t kMaxHeldRows = std::size_t(64) << 20;

// The bytes a pixel of the common kind (1 to 4), its filtered rows within
// kMaxHeldRows; 0 when `png` is not that kind.
int commonChannels(png_structp png, png_infop info) {
  int channels = 0;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return 0;
  }
  if (png_get_bit_depth(png, info) != 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      png_get_valid(png, info, PNG_INFO_tRNS))
    return 0;
  const std::size_t rows =
      (std::size_t(png_get_image_width(png, info)) * std::size_t(channels) + 1) * png_get_image_height(png, info);
  return rows <= kMaxHeldRows ? channels : 0;
}

// The common PNG into `image` (sized for it): false, with `image` perhaps
// half written, for anything that is not that kind, clean and whole.
bool decodeCommon(PhotoBytes file, png_structp png, png_infop info, Bitmap& image) {
  const int channels = commonChannels(png, info);
  if (channels == 0) return false;
  const std::vector<std::uint8_t> data = pictureData(file);
  if (data.empty()) return false;
  const std::size_t width = std::size_t(image.width()), height = std::size_t(image.height());
  const std::size_t rowBytes = width * std::size_t(channels);
  std::vector<std::uint8_t> rows((rowBytes + 1) * height);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) throw std::bad_alloc();
  std::size_t made = 0;
  const libdeflate_result inflated =
      libdeflate_zlib_decompress(inflater, data.data(), data.size(), rows.data(), rows.size(), &made);
  libdeflate_free_decompressor(inflater);
  if (inflated != LIBDEFLATE_SUCCESS || made != rows.size()) return false;
  if (!unfilter(rows.data(), height, rowBytes, std::size_t(channels))) return false;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* from = rows.data() + y * (rowBytes + 1) + 1;
    std::uint8_t* to = image.row(int(y));
    switch (channels) {
      case 1:
        for (std::size_t x = 0; x < width; ++x, to += 3) to[0] = to[1] = to[2] = from[x];
        break;
      case 2:
        for (std::size_t x = 0; x < width; ++x, from += 2, to += 3) to[0] = to[1] = to[2] = onWhite(from[0], from[1]);
        break;
      case 3:
        for (std::size_t x = 0; x < width; ++x, from += 3, to += 3) to[0] = from[2], to[1] = from[1], to[2] = from[0];
        break;
      default:
        for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
          to[0] = onWhite(from[2], from[3]);
          to[1] = onWhite(from[1], from[3]);
          to[2] = onWhite(from[0], from[3]);
        }
    }
  }
  return true;
}

}  // namespace

PhotoInfo pngInfo(PhotoBytes file, const std::string& name) {
  PngReader reader(file);
  const PngHead head = readHead(reader, name);
  return {head.width, head.height, head.bits};
}

Bitmap decodePng(PhotoBytes file, const std::string& name, const PhotoAdmission* admission) {
  PngReader reader(file);
  const PngHead head = readHead(reader, name);
  png_structp png = reader.png();
  png_infop info = reader.info();
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // The common kind holds its inflated picture data and its filtered rows
  // (at most kMaxHeldRows); libpng holds a row, or with alpha and interlacing
  // the whole picture with its alpha.
  const int channels = commonChannels(png, info);
  const std::int64_t held =
      channels ? (std::int64_t(head.width) * channels + 1) * head.height + std::int64_t(file.size()) : 0;
  admitPhoto(admission, kPng, name, file, head.width, head.height, interlaced && alpha ? 7 : 3,
             held + 16 * std::int64_t(head.width));
  Bitmap image(head.width, head.height, clBlack, head.bits);
  if (decodeCommon(file, png, info, image)) return image;
  const int bytesPerPixel = reader.setTransforms();
  const std::size_t rowBytes = std::size_t(head.width) * 4;
  std::vector<png_bytep> rows(std::size_t(head.height));
  std::vector<std::uint8_t> withAlpha;
  if (bytesPerPixel == 3) {
    for (int y = 0; y < head.height; ++y) rows[std::size_t(y)] = image.row(y);
  } else if (interlaced) {
    // Interlaced passes fill the rows bit by bit: the whole picture is kept
    // with its alpha, then put on white.
    withAlpha.resize(rowBytes * std::size_t(head.height));
    for (int y = 0; y < head.height; ++y) rows[std::size_t(y)] = withAlpha.data() + rowBytes * std::size_t(y);
  } else {
    withAlpha.resize(rowBytes);
  }
  const auto onWhiteRow = [&](const std::uint8_t* from, int y) {
    std::uint8_t* to = image.row(y);
    for (int x = 0; x < head.width; ++x, from += 4, to += 3) {
      to[0] = onWhite(from[0], from[3]);
      to[1] = onWhite(from[1], from[3]);
      to[2] = onWhite(from[2], from[3]);
    }
  };
  int rowReached = 0;
  const bool read = bytesPerPixel == 4 && !interlaced
                        ? reader.readRowsThrough(withAlpha.data(), head.height, &rowReached,
                                                 [&](int y) { onWhiteRow(withAlpha.data(), y); })
                        : reader.readRows(rows.data(), head.height, &rowReached);
  if (!read) reader.fail(name, head.height, rowReached);
  if (bytesPerPixel == 4 && interlaced)
    for (int y = 0; y < head.height; ++y) onWhiteRow(rows[std::size_t(y)], y);
  return image;
}
