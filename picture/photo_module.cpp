// ovalface-photo-<format>.so: one photo reader (photo_readers.h), built once
// per format with OVALFACE_PHOTO_INFO and OVALFACE_PHOTO_DECODE naming its two
// functions.
#include <string>

#include "image/plugin.h"
#include "picture/photo_readers.h"

namespace {

int info(const std::uint8_t* bytes, std::size_t size, const std::string* name, PhotoInfo* out,
         std::string* message, std::string* reason) {
  return moduleCall([&] { *out = OVALFACE_PHOTO_INFO(PhotoBytes(bytes, size), *name); }, message, reason);
}

int decode(const std::uint8_t* bytes, std::size_t size, const std::string* name, const PhotoAdmission* admission,
           Bitmap* out, std::string* message, std::string* reason) {
  return moduleCall([&] { *out = OVALFACE_PHOTO_DECODE(PhotoBytes(bytes, size), *name, admission); }, message,
                    reason);
}

}  // namespace

// Returns the table as `const void*`, the type PluginTable calls every entry by.
extern "C" __attribute__((visibility("default"))) const void* ovalface_photo_reader() {
  static constexpr PhotoReaderTable table{kPhotoReaderVersion, info, decode};
  return &table;
}
