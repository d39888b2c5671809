/*
 * Builds picture files in memory that cost a decoder far more than their size suggests, or that
 * are cut short. PNG and TIFF files are put together by hand from the byte appenders below, with
 * pixel data from one zlib helper; JPEG files come from libjpeg, and two of them are then cut and
 * spliced at their markers; WebP comes whole from libwebp. Nothing is kept between calls, and the
 * random generators have fixed seeds, so the pixels are the same on every run.
 */
#include "tests/picture/hostile_photos.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// Most significant byte first, as PNG stores its numbers: 258 becomes 00 00 01 02.
void put32be(Bytes& b, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(std::uint8_t(v >> (8 * k)));
}
void put16le(Bytes& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
void put32le(Bytes& b, std::uint32_t v) {
  put16le(b, v & 0xffff);
  put16le(b, v >> 16);
}

// A zlib stream of `n` zero bytes, deflated as tightly as zlib can.
Bytes deflatedZeros(std::size_t n) {
  // The input goes in by blocks of at most 1 MiB, so a large `n` needs no buffer of its size. With
  // `n` 0 the first round already finishes, giving a valid empty stream.
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const Bytes zeros(std::size_t(1) << 20, 0);
  Bytes out;
  std::uint8_t buffer[1 << 16];
  std::size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t take = std::min(left, zeros.size());
    left -= take;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(take);
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A full buffer may mean more output is waiting, so deflate runs again until it leaves room.
    // Only then is the input used up and next_in free to be set again.
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// `type` must have four characters. The length counts the data alone, while the checksum covers
// type and data but not the length, so `start` is taken after the length is written.
void pngChunk(Bytes& png, const char* type, const Bytes& data) {
  put32be(png, std::uint32_t(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32be(png, std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

Bytes pngHeader(int width, int height, int colourType) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32be(ihdr, std::uint32_t(width));
  put32be(ihdr, std::uint32_t(height));
  // Bit depth 8, the colour type, then the standard compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, std::uint8_t(colourType), 0, 0, 0});
  pngChunk(png, "IHDR", ihdr);
  return png;
}

// Owns one libjpeg compressor and its output. `info` holds pointers to the other members, so an
// object must stay where it was made and not be copied. libjpeg allocates the output buffer but
// leaves freeing it to the caller.
struct JpegOut {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  unsigned char* data = nullptr;
  unsigned long size = 0;
  JpegOut() {
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &data, &size);
  }
  ~JpegOut() {
    jpeg_destroy_compress(&info);
    std::free(data);
  }
  // Call after jpeg_finish_compress, which is what sets `data` and `size` to the finished file.
  Bytes bytes() const { return Bytes(data, data + size); }
};

// Rows of `components` bytes a pixel from `pixel(x, y, c)`.
template <class Pixel>
void writeJpegRows(jpeg_compress_struct& info, const Pixel& pixel) {
  // Runs between jpeg_start_compress and jpeg_finish_compress. jpeg_write_scanlines advances
  // next_scanline, which ends the loop; one row is held at a time.
  std::vector<JSAMPLE> row(std::size_t(info.image_width) * std::size_t(info.input_components));
  while (info.next_scanline < info.image_height) {
    for (JDIMENSION x = 0; x < info.image_width; ++x)
      for (int c = 0; c < info.input_components; ++c)
        row[x * JDIMENSION(info.input_components) + JDIMENSION(c)] = pixel(int(x), int(info.next_scanline), c);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
}

}  // namespace

Bytes manyScansJpeg(int width, int height, int scans) {
  Bytes jpeg;
  {
    JpegOut out;
    out.info.image_width = JDIMENSION(width);
    out.info.image_height = JDIMENSION(height);
    out.info.input_components = 1;
    out.info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&out.info);
    jpeg_simple_progression(&out.info);
    jpeg_start_compress(&out.info, TRUE);
    writeJpegRows(out.info, [](int, int, int) { return JSAMPLE(128); });
    jpeg_finish_compress(&out.info);
    jpeg = out.bytes();
  }
  // Scans run from one start-of-scan marker to the next (the last to the end
  // marker); the smallest first scan of AC coefficients (which reads the same
  // bits whatever came before) is repeated.
  std::vector<std::size_t> starts;
  // Inside compressed data a 0xFF byte is followed by a stuffed zero, so this pair does not turn
  // up there by chance.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
  starts.push_back(jpeg.size() - 2);
  // An index past the last scan stands for "none found yet".
  std::size_t smallest = starts.size();
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::uint8_t* sos = &jpeg[starts[i]];  // marker, length, 1 component (2 bytes), Ss, Se, Ah:Al
    // Skips DC scans (Ss is 0) and refinement scans (Ah is not 0), which depend on earlier passes.
    if (sos[7] == 0 || (sos[9] >> 4) != 0) continue;
    if (smallest == starts.size() || starts[i + 1] - starts[i] < starts[smallest + 1] - starts[smallest]) smallest = i;
  }
  const Bytes scan(jpeg.begin() + std::ptrdiff_t(starts[smallest]), jpeg.begin() + std::ptrdiff_t(starts[smallest + 1]));
  jpeg.resize(jpeg.size() - 2);
  // The last entry of `starts` is the end marker, hence the minus one. If 6 scans are there and
  // 1000 are wanted, 994 copies follow; if there are enough already, none do.
  for (int have = int(starts.size()) - 1; have < scans; ++have) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

Bytes cutJpegWithEndMarker(int width, int height) {
  JpegOut out;
  out.info.image_width = JDIMENSION(width);
  out.info.image_height = JDIMENSION(height);
  out.info.input_components = 3;
  out.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&out.info);
  jpeg_start_compress(&out.info, TRUE);
  // Noise compresses badly, so the scan is long and half of it ends well inside the picture.
  std::mt19937 random(11);
  writeJpegRows(out.info, [&](int, int, int) { return JSAMPLE(random() & 0xff); });
  jpeg_finish_compress(&out.info);
  Bytes jpeg = out.bytes();
  std::size_t sos = 0;
  for (std::size_t i = 2; i + 1 < jpeg.size() && !sos; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
  // Half of what follows the scan's start: with it at 600 in a file of 100600 bytes, the cut is at
  // 50600. Stepping back over 0xFF avoids splitting a stuffed pair and running into the marker
  // added next.
  std::size_t cut = sos + (jpeg.size() - sos) / 2;
  while (jpeg[cut - 1] == 0xFF) --cut;
  jpeg.resize(cut);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// `width` and `height` are the stored size; orientations 5 to 8 swap them when shown, so 2048 x
// 1024 with 8 loads as 1024 x 2048.
Bytes turnedProgressiveJpeg(int width, int height, int orientation) {
  JpegOut out;
  out.info.image_width = JDIMENSION(width);
  out.info.image_height = JDIMENSION(height);
  out.info.input_components = 3;
  out.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&out.info);
  jpeg_simple_progression(&out.info);
  jpeg_start_compress(&out.info, TRUE);
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  // The directory's offset counts from the "II", not from "Exif". One entry follows, the
  // orientation tag as a single 16-bit value padded to four bytes.
  put32le(exif, 8);
  put16le(exif, 1);
  put16le(exif, 0x0112), put16le(exif, 3), put32le(exif, 1), put16le(exif, unsigned(orientation)), put16le(exif, 0);
  put32le(exif, 0);
  // libjpeg takes extra markers only after the start and before the first row.
  jpeg_write_marker(&out.info, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  writeJpegRows(out.info, [](int, int, int c) { return JSAMPLE(100 + 20 * c); });
  jpeg_finish_compress(&out.info);
  return out.bytes();
}

Bytes pngWithTextChunks(int chunks, std::size_t inflated) {
  Bytes png = pngHeader(1, 1, 0);
  Bytes text = {'k', 0, 0};  // keyword, its end, deflate
  const Bytes zeros = deflatedZeros(inflated);
  text.insert(text.end(), zeros.begin(), zeros.end());
  for (int i = 0; i < chunks; ++i) pngChunk(png, "zTXt", text);
  // One row of one grey pixel: the filter byte and the sample.
  pngChunk(png, "IDAT", deflatedZeros(2));
  pngChunk(png, "IEND", {});
  return png;
}

Bytes transparentPng(int width, int height) {
  Bytes png = pngHeader(width, height, 6);
  // Rows of filter 0 and zeros: a stream of zeros throughout.
  pngChunk(png, "IDAT", deflatedZeros((std::size_t(width) * 4 + 1) * std::size_t(height)));
  pngChunk(png, "IEND", {});
  return png;
}

Bytes tiledTiff(int width, int height, int tileWidth, int tileHeight, bool shared) {
  // Rounded up, so a partly covered edge still gets a tile, stored at full size.
  const std::uint32_t across = std::uint32_t((width + tileWidth - 1) / tileWidth);
  const std::uint32_t down = std::uint32_t((height + tileHeight - 1) / tileHeight);
  const std::uint32_t tiles = across * down;
  const Bytes tile = deflatedZeros(std::size_t(tileWidth) * std::size_t(tileHeight));
  Bytes tiff = {'I', 'I', 42, 0};
  put32le(tiff, 8);
  const unsigned entries = 10;
  // Header, entry count, entries and the next directory's offset come first: 8 + 2 + 120 + 4 =
  // 134. With 1024 tiles the counts start at 4230 and the data at 8326. `entries` must match the
  // calls below, which go in ascending tag order as TIFF requires.
  const std::uint32_t offsetsAt = 8 + 2 + 12 * entries + 4;
  const std::uint32_t countsAt = offsetsAt + 4 * tiles;
  const std::uint32_t dataAt = countsAt + 4 * tiles;
  put16le(tiff, entries);
  const auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
    put16le(tiff, tag), put16le(tiff, type), put32le(tiff, count), put32le(tiff, value);
  };
  entry(256, 4, 1, std::uint32_t(width));
  entry(257, 4, 1, std::uint32_t(height));
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 8);  // deflate
  entry(262, 3, 1, 1);  // black is zero
  entry(277, 3, 1, 1);
  entry(322, 4, 1, std::uint32_t(tileWidth));
  entry(323, 4, 1, std::uint32_t(tileHeight));
  entry(324, 4, tiles, offsetsAt);
  entry(325, 4, tiles, countsAt);
  put32le(tiff, 0);
  const std::uint32_t tileBytes = std::uint32_t(tile.size());
  // When shared, all offsets name the same bytes and one tile is written, so more tiles add only
  // their table entries to the file.
  for (std::uint32_t i = 0; i < tiles; ++i) put32le(tiff, dataAt + (shared ? 0 : i * tileBytes));
  for (std::uint32_t i = 0; i < tiles; ++i) put32le(tiff, tileBytes);
  for (std::uint32_t i = 0; i < (shared ? 1 : tiles); ++i) tiff.insert(tiff.end(), tile.begin(), tile.end());
  return tiff;
}

Bytes transparentWebp(int width, int height, int noisyRows) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4, 0);
  std::mt19937 random(5);
  // Byte 3 of each BGRA pixel is its alpha; the first `noisyRows` rows get random values and the
  // rest stay fully transparent. `noisyRows` must not exceed `height`, as it bounds the writes.
  for (std::size_t i = 3; i < std::size_t(width) * std::size_t(noisyRows) * 4; i += 4) pixels[i] = std::uint8_t(random());
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(pixels.data(), width, height, width * 4, &out);
  Bytes webp(out, out + size);
  WebPFree(out);
  return webp;
}
