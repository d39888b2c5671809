#include "picture/metafile_libs.h"

#include <emf2svg.h>
#include <fontconfig/fontconfig.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "picture/metafile_gd_layer.h"
#include "picture/metafile_sandbox.h"

namespace {

// Zeros after a copy of the file: a library that reads a fixed-size structure a
// little past a short final record still reads memory it owns.
constexpr std::size_t kReadPadding = 64 * 1024;

std::vector<std::uint8_t> paddedCopy(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> copy(bytes.size() + kReadPadding, 0);
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  return copy;
}

void putWord(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

wmfD_Rect toWmfRect(const DeviceRect& r) {
  wmfD_Rect out;
  out.TL.x = static_cast<float>(r.left);
  out.TL.y = static_cast<float>(r.top);
  out.BR.x = static_cast<float>(r.right);
  out.BR.y = static_cast<float>(r.bottom);
  return out;
}

// Canvas and frame for a file whose header and records give no size: the
// drawing's own extent as found by the library's scan.
void fitToContent(const wmfD_Rect& drawn, int& width, int& height, wmfD_Rect& frame) {
  fitContentSize(double(drawn.BR.x) - drawn.TL.x, double(drawn.BR.y) - drawn.TL.y, width, height);
  frame = drawn;
  if (!(frame.BR.x > frame.TL.x)) frame.BR.x = frame.TL.x + 1;
  if (!(frame.BR.y > frame.TL.y)) frame.BR.y = frame.TL.y + 1;
}

bool sendPixels(int fd, const int* pixels, int width, int height) {
  std::vector<std::uint8_t> header(8);
  putWord(header.data(), static_cast<std::uint32_t>(width));
  putWord(header.data() + 4, static_cast<std::uint32_t>(height));
  return writeAll(fd, header.data(), header.size()) &&
         writeAll(fd, pixels, std::size_t(width) * std::size_t(height) * sizeof(int));
}

bool playMetafile(wmfAPI* api, std::vector<std::uint8_t>& file, const WmfLayout& layout,
                  const std::string& fontFile, int fd) {
  wrapGdLayer(api, fontFile);
  auto* device = WMF_GD_GetData(api);
  device->type = wmf_gd_image;
  if (wmf_mem_open(api, file.data(), static_cast<long>(layout.length)) != wmf_E_None) return false;
  wmfD_Rect drawn{};
  if (wmf_scan(api, 0, &drawn) != wmf_E_None) return false;

  int width = layout.width;
  int height = layout.height;
  wmfD_Rect frame = toWmfRect(layout.frame);
  if (layout.sizeFromContent) fitToContent(drawn, width, height, frame);
  device->width = static_cast<unsigned>(width);
  device->height = static_cast<unsigned>(height);
  device->bbox = frame;
  setGdCanvas(frame, width, height);

  if (wmf_play(api, 0, &drawn) != wmf_E_None) return false;
  const int* pixels = device->gd_image ? wmf_gd_image_pixels(device->gd_image) : nullptr;
  return pixels != nullptr && sendPixels(fd, pixels, width, height);
}

}  // namespace

bool writeEnhancedMetafileSvg(std::span<const std::uint8_t> bytes, int fd) {
  std::vector<std::uint8_t> file = paddedCopy(bytes);
  generatorOptions options{};
  options.nameSpace = const_cast<char*>("");
  options.verbose = false;
  options.emfplus = false;  // the plain records every dual file carries are drawn instead
  options.svgDelimiter = true;
  options.imgWidth = 0;     // keep the header's own scale
  options.imgHeight = 0;
  char* svg = nullptr;
  std::size_t svgLength = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(file.data()), bytes.size(), &svg, &svgLength,
                         &options);
  const bool sent = ok != 0 && svg != nullptr && writeAll(fd, svg, svgLength);
  std::free(svg);
  return sent;
}

bool writeMetafilePixels(std::span<const std::uint8_t> bytes, const WmfLayout& layout,
                         const std::string& fontFile, int fd) {
  std::vector<std::uint8_t> file = paddedCopy(bytes.first(layout.length));
  // The largest record sizes the player's parameter buffer; a header that
  // understates it would make the player refuse or overrun. At least 64 KiB, so
  // that short records read into owned memory.
  const std::uint32_t maxWords = std::max<std::uint32_t>(layout.maxRecordWords, 32768);
  putWord(file.data() + layout.headerOffset + 12, maxWords);

  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api != nullptr) wmf_api_destroy(api);
    return false;
  }
  const bool sent = playMetafile(api, file, layout, fontFile, fd);
  wmf_api_destroy(api);
  return sent;
}

const std::string& defaultFontFile() {
  static const std::string file = [] {
    std::string found;
    FcConfig* config = FcConfigGetCurrent();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (config == nullptr || pattern == nullptr) return found;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr) {
        found = reinterpret_cast<const char*>(path);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
  }();
  return file;
}
