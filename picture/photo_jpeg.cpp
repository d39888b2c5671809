// JPEG through libjpeg-turbo's libjpeg interface: rows decoded as blue-green-
// red and put where the EXIF orientation says, straight into the upright
// working image.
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

// The scans a picture may have. Each scan is a pass over the whole picture's
// coefficients, so a file of thousands of tiny scans costs thousands of passes
// (10,000 scans of a grey 3.6 MB file: 3 minutes). The usual progressions have
// 10 scans (6 for grey) and optimised ones about 20; 100, as libtiff allows a
// JPEG in a TIFF, leaves room and bounds the cost to 100 passes.
constexpr int kMaxScans = 100;

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool cutShort = false;
  bool tooManyScans = false;
};

// Called before each piece of input is taken in.
void jpegProgress(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    errors->tooManyScans = true;
    std::longjmp(errors->jump, 1);
  }
}

[[noreturn]] void jpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are recovered from by the decoder (a few extra bytes, a damaged
// block) and stay quiet, except the end of the data, whether the file ends
// or a marker comes (an end marker after a cut): the rest would be grey.
void jpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level == -1 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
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
    progress_.progress_monitor = jpegProgress;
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
    info_.progress = &progress_;
    jpeg_mem_src(&info_, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&info_, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info_, TRUE);
    return true;
  }

  bool cmyk() const { return info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK; }

  // Rows into `image`; `scratch` holds a row (4 bytes a pixel) where it
  // cannot take it in place, CMYK ones among them.
  bool readRows(UprightRows& image, std::uint8_t* scratch) {
    if (setjmp(errors_.jump)) return false;
    info_.out_color_space = cmyk() ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info_);
    const int width = int(info_.output_width);
    while (info_.output_scanline < info_.output_height) {
      const int y = int(info_.output_scanline);
      const bool inPlace = image.inPlace() && !cmyk();
      JSAMPROW row = inPlace ? image.row(y) : scratch;
      jpeg_read_scanlines(&info_, &row, 1);
      if (cmyk()) cmykRow(scratch, scratch, width);
      if (!inPlace) image.put(y, scratch);
    }
    return true;
  }

  // The bytes libjpeg keeps for the picture: every coefficient when the
  // data comes in several scans (progressive, or one scan a component).
  std::int64_t heldBytes() const {
    if (!info_.progressive_mode && info_.comps_in_scan == info_.num_components) return 0;
    std::int64_t blocks = 0;
    for (int c = 0; c < info_.num_components; ++c) {
      const jpeg_component_info& comp = info_.comp_info[c];
      const auto roundUp = [](std::int64_t n, std::int64_t m) { return (n + m - 1) / m * m; };
      blocks += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor);
    }
    return blocks * std::int64_t(sizeof(JBLOCK));
  }

  [[noreturn]] void fail(const std::string& name) const {
    if (errors_.tooManyScans)
      photoNotValid(kJpeg, name, "it has more than " + std::to_string(kMaxScans) + " scans");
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
  // Adobe's CMYK JPEGs store inverted values: 255 is no ink. `to` may be `from`.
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
  jpeg_progress_mgr progress_{};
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

Bitmap decodeJpeg(PhotoBytes file, const std::string& name, const PhotoAdmission* admission) {
  JpegReader reader;
  const JpegHead head = readHead(reader, file, name);
  const bool turned = head.orientation >= 5;
  admitPhoto(admission, kJpeg, name, file, turned ? head.height : head.width, turned ? head.width : head.height,
             3, reader.heldBytes() + 4 * std::int64_t(head.width));
  UprightRows image(head.width, head.height, head.orientation, 8 * head.components);
  std::vector<std::uint8_t> scratch(std::size_t(head.width) * 4);
  if (!reader.readRows(image, scratch.data())) reader.fail(name);
  return image.take();
}
