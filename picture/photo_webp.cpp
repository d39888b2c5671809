// WebP through libwebp: decoded straight into the working image as blue-green-
// red; with alpha, into a buffer first and put on white.
#include <webp/decode.h>

#include <string>
#include <vector>

#include "image/little_endian.h"
#include "image/user_error.h"
#include "picture/photo_readers.h"

namespace {

constexpr const char* kWebp = "WebP";

std::string statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "not enough memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "its data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "it uses a feature the decoder lacks";
    case VP8_STATUS_SUSPENDED: return "decoding was suspended";
    case VP8_STATUS_USER_ABORT: return "decoding was stopped";
    default: return "status " + std::to_string(int(status));
  }
}

[[noreturn]] void fail(VP8StatusCode status, const std::string& name, PhotoBytes file) {
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) {
    // The RIFF header says how long the file should be.
    std::string missing = "its data ends early";
    if (file.size() >= 8) {
      const std::uint64_t riff = readU32LE(file, 4);
      if (riff + 8 > file.size())
        missing = std::to_string(riff + 8 - file.size()) + " of its " + std::to_string(riff + 8) +
                  " bytes are missing";
    }
    photoCutShort(kWebp, name, missing);
  }
  if (status == VP8_STATUS_OUT_OF_MEMORY) throw UserError("Not enough memory for the picture");
  photoNotValid(kWebp, name, statusText(status));
}

WebPBitstreamFeatures features(PhotoBytes file, const std::string& name) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &f);
  if (status != VP8_STATUS_OK) fail(status, name, file);
  if (f.has_animation) photoNotValid(kWebp, name, "animated pictures are not read");
  checkPhotoSize(kWebp, f.width, f.height, file.size(), name);
  return f;
}

}  // namespace

PhotoInfo webpInfo(PhotoBytes file, const std::string& name) {
  const WebPBitstreamFeatures f = features(file, name);
  return {f.width, f.height, f.has_alpha ? 32 : 24};
}

Bitmap decodeWebp(PhotoBytes file, const std::string& name, const PhotoAdmission* admission) {
  const WebPBitstreamFeatures f = features(file, name);
  // libwebp takes the whole output at once: with alpha, 4 bytes a pixel
  // besides the working image. Inside, a lossless picture is held as 4
  // bytes a pixel, a lossy one's alpha as 1.
  const double inside = f.format == 2 ? 4 : f.has_alpha ? 1 : 0;
  admitPhoto(admission, kWebp, name, file, f.width, f.height, 3 + (f.has_alpha ? 4 : 0) + inside,
             64 * std::int64_t(f.width));
  Bitmap image(f.width, f.height, clBlack, f.has_alpha ? 32 : 24);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) photoNotValid(kWebp, name, "the decoder does not match");
  config.output.colorspace = f.has_alpha ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  std::vector<std::uint8_t> withAlpha;
  if (f.has_alpha) {
    withAlpha.resize(std::size_t(f.width) * std::size_t(f.height) * 4);
    config.output.u.RGBA.rgba = withAlpha.data();
    config.output.u.RGBA.stride = f.width * 4;
    config.output.u.RGBA.size = withAlpha.size();
  } else {
    config.output.u.RGBA.rgba = image.row(0);
    config.output.u.RGBA.stride = int(image.rowBytes());
    config.output.u.RGBA.size = image.rowBytes() * std::size_t(f.height);
  }
  const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
  WebPFreeDecBuffer(&config.output);  // external memory: frees nothing of ours
  if (status != VP8_STATUS_OK) fail(status, name, file);
  if (f.has_alpha)
    for (int y = 0; y < f.height; ++y) {
      const std::uint8_t* from = withAlpha.data() + std::size_t(y) * std::size_t(f.width) * 4;
      std::uint8_t* to = image.row(y);
      for (int x = 0; x < f.width; ++x, from += 4, to += 3) {
        to[0] = onWhite(from[0], from[3]);
        to[1] = onWhite(from[1], from[3]);
        to[2] = onWhite(from[2], from[3]);
      }
    }
  return image;
}
