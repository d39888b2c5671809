// JPEG through libjpeg-turbo's libjpeg interface: rows decoded straight into
// the working image as blue-green-red, the EXIF orientation applied after.
#include <cstdio>  // jpeglib.h needs FILE
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

constexpr const char* kJpeg = "JPEG";

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool cutShort = false;
};

[[noreturn]] void jpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are recovered from by the decoder (a few extra bytes, a damaged
// block) and stay quiet, except the end of the data: the rest would be grey.
void jpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) {
    errors->cutShort = true;
    std::longjmp(errors->jump, 1);
  }
}

class JpegReader {
 public:
  JpegReader() {
    info_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = jpegFail;
    errors_.pub.emit_message = jpegMessage;
  }
  ~JpegReader() {
    if (created_) jpeg_destroy_decompress(&info_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Only plain values live in these frames: libjpeg leaves them by longjmp.
  bool readHeader(PhotoBytes file) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    jpeg_mem_src(&info_, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    return true;
  }

  // Rows into `image` (the stored size); CMYK through `scratch`.
  bool readRows(Bitmap& image, std::uint8_t* scratch) {
    if (setjmp(errors_.jump)) return false;
    const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
    info_.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info_);
    while (info_.output_scanline < info_.output_height) {
      const int y = int(info_.output_scanline);
      JSAMPROW row = cmyk ? scratch : image.row(y);
      jpeg_read_scanlines(&info_, &row, 1);
      if (cmyk) cmykRow(scratch, image.row(y), image.width());
    }
    return true;
  }

  [[noreturn]] void fail(const std::string& name) const {
    if (errors_.cutShort) {
      // The decoder reads ahead: the row is where decoding stopped, give or take a block row.
      if (info_.output_scanline > 0)
        photoCutShort(kJpeg, name, "its data ends at row " + std::to_string(info_.output_scanline) +
                                       " of " + std::to_string(info_.output_height));
      photoCutShort(kJpeg, name, "its data ends before the picture is complete");
    }
    photoNotValid(kJpeg, name, errors_.message);
  }

  jpeg_decompress_struct& info() { return info_; }

  int orientation() const {
    for (jpeg_saved_marker_ptr m = info_.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
        return exifOrientation({m->data + 6, m->data_length - 6});
    return 1;
  }

 private:
  // Adobe's CMYK JPEGs store inverted values: 255 is no ink.
  void cmykRow(const std::uint8_t* from, std::uint8_t* to, int width) const {
    const bool inverted = info_.saw_Adobe_marker;
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
      unsigned c = from[0], m = from[1], y = from[2], k = from[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      to[0] = std::uint8_t((y * k + 127) / 255);
      to[1] = std::uint8_t((m * k + 127) / 255);
      to[2] = std::uint8_t((c * k + 127) / 255);
    }
  }

  jpeg_decompress_struct info_{};
  JpegErrors errors_;
  bool created_ = false;
};

struct JpegHead {
  int width = 0;  // stored
  int height = 0;
  int components = 0;
  int orientation = 1;
};

JpegHead readHead(JpegReader& reader, PhotoBytes file, const std::string& name) {
  if (!reader.readHeader(file)) reader.fail(name);
  jpeg_decompress_struct& info = reader.info();
  checkPhotoSize(kJpeg, info.image_width, info.image_height, file.size(), name);
  return {int(info.image_width), int(info.image_height), info.num_components, reader.orientation()};
}

}  // namespace

PhotoInfo jpegInfo(PhotoBytes file, const std::string& name) {
  JpegReader reader;
  const JpegHead head = readHead(reader, file, name);
  const bool turned = head.orientation >= 5;
  return {turned ? head.height : head.width, turned ? head.width : head.height, 8 * head.components};
}

Bitmap decodeJpeg(PhotoBytes file, const std::string& name) {
  JpegReader reader;
  const JpegHead head = readHead(reader, file, name);
  Bitmap image(head.width, head.height, clBlack, 8 * head.components);
  std::vector<std::uint8_t> scratch(std::size_t(head.width) * 4);
  if (!reader.readRows(image, scratch.data())) reader.fail(name);
  return orientPicture(std::move(image), head.orientation);
}
