#include "metafile/draw.h"

#include <emf2svg.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "image/user_error.h"
#include "metafile/gd_layer.h"
#include "metafile/scan.h"
#include "metafile/svg.h"

namespace {

[[noreturn]] void invalid() { throw UserError("Metafile is not valid"); }

// Bounds on the converter's SVG: about ten seconds of drawing at most.
constexpr int kMaxSvgElements = 250000;

// Zeros after a copy of the file: a library that reads a fixed-size structure a
// little past a short final record still reads memory it owns.
constexpr std::size_t kReadPadding = 64 * 1024;

// What prepareDrawing() opened: the font's bytes (FreeType reads them in place)
// and the family Qt knows them by.
struct Prepared {
  bool done = false;
  std::vector<std::uint8_t> font;
  QString family;
};
Prepared gPrepared;

std::vector<std::uint8_t> paddedCopy(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> copy(bytes.size() + kReadPadding, 0);
  std::copy(bytes.begin(), bytes.end(), copy.begin());
  return copy;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The converter turns text between these encodings; the C library loads a
// conversion's module on first use and keeps it while a descriptor is open.
void openConversions() {
  static const char* const kPairs[][2] = {
      {"UTF-8", "UTF-16LE"}, {"UTF-16LE", "UTF-8"}, {"UTF-8", "UTF-32LE"}, {"UTF-32LE", "UTF-8"},
      {"UTF-8", "LATIN1"},   {"LATIN1//TRANSLIT", "UTF-8"}, {"UTF-16LE", "UTF-32LE"},
      {"UTF-32LE", "UTF-16LE"}};
  static auto* const kept = new std::vector<iconv_t>;  // for the life of the process
  for (const auto& pair : kPairs) kept->push_back(iconv_open(pair[0], pair[1]));
}

bool haveGuiApplication() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Qt's font database, filled now (fontconfig reads its files), with the one
// font added from memory.
void prepareQtFont() {
  (void)QFontDatabase::families();
  if (gPrepared.font.empty()) return;
  const QByteArray data(reinterpret_cast<const char*>(gPrepared.font.data()),
                        static_cast<qsizetype>(gPrepared.font.size()));
  const int id = QFontDatabase::addApplicationFontFromData(data);
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (!families.isEmpty()) gPrepared.family = families.first();
}

// ---------------------------------------------------------------------------
// Enhanced metafiles: libemf2svg to SVG, drawn with Qt SVG

QByteArray enhancedMetafileSvg(std::span<const std::uint8_t> bytes) {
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
  QByteArray out;
  if (ok != 0 && svg != nullptr) out = QByteArray(svg, static_cast<qsizetype>(svgLength));
  std::free(svg);
  return out;
}

// The converter keeps each pattern brush's bitmap in a list and compares every
// new bitmap, over the new one's length, with each kept one: a shorter kept
// bitmap is read past its end. The program's definitions of its two list
// functions come first in symbol lookup, so these replace the library's own:
// an entry also records its bitmap's length, and only equal lengths compare.
// The entry's first three fields are the library's.
struct PatternImage {
  int id;
  const void* content;
  PatternImage* next;
  std::size_t length;
};

}  // namespace

extern "C" PatternImage* image_library_create(int id, const void* bitmap, std::size_t length) {
  auto* image = static_cast<PatternImage*>(std::calloc(1, sizeof(PatternImage) + length));
  if (image == nullptr) std::abort();  // the library would write through it unchecked
  image->id = id;
  image->length = length;
  image->content = image + 1;
  std::memcpy(image + 1, bitmap, length);
  return image;
}

extern "C" PatternImage* image_library_find(PatternImage* list, const void* bitmap, std::size_t length) {
  for (; list != nullptr; list = list->next)
    if (list->length == length && std::memcmp(list->content, bitmap, length) == 0) return list;
  return nullptr;
}

namespace {

// The scale at which a width x height canvas fits within `box` (1 without a box).
double fitScale(int width, int height, QSize box) {
  if (!box.isValid() || box.isEmpty()) return 1;
  return std::min({1.0, double(box.width()) / width, double(box.height()) / height});
}

int scaled(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

void drawEnhancedMetafile(std::span<const std::uint8_t> bytes, QSize box, const DrawingUse& use) {
  const EmfLayout layout = scanEnhancedMetafile(bytes);
  const QByteArray svg = enhancedMetafileSvg(bytes.first(layout.length));
  if (svg.isEmpty()) invalid();
  // Qt has fonts only in a GUI application; without one the drawing goes
  // without its text.
  const bool text = haveGuiApplication();
  const QByteArray clean = sanitizeSvg(svg, kMaxSvgElements, text, gPrepared.family);
  if (clean.isEmpty()) invalid();
  const double scale = fitScale(layout.width, layout.height, box);
  use(renderSvgOnWhite(clean, QSize(scaled(layout.width, scale), scaled(layout.height, scale)),
                       QPointF(layout.boundsX, layout.boundsY), scale),
      QSize(layout.width, layout.height));
}

// ---------------------------------------------------------------------------
// Metafiles: libwmf's gd layer to pixels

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

// gd pixels: 0xAARRGGBB with AA a 7-bit transparency (0 opaque, 127 clear),
// composed on white.
QRgb onWhite(std::uint32_t pixel) {
  const int clear = static_cast<int>((pixel >> 24) & 0x7F);
  const auto channel = [clear](std::uint32_t v) {
    return static_cast<int>((v * (127 - clear) + 255 * clear + 63) / 127);
  };
  return qRgb(channel((pixel >> 16) & 0xFF), channel((pixel >> 8) & 0xFF), channel(pixel & 0xFF));
}

// The layer's pixels turned into RGB32 where they are, and an image over them.
QImage imageOnWhite(int* pixels, int width, int height) {
  auto* rgb = reinterpret_cast<QRgb*>(pixels);
  const std::size_t count = std::size_t(width) * std::size_t(height);
  for (std::size_t i = 0; i < count; ++i) rgb[i] = onWhite(static_cast<std::uint32_t>(pixels[i]));
  return QImage(reinterpret_cast<uchar*>(pixels), width, height, qsizetype(width) * 4,
                QImage::Format_RGB32);
}

void playMetafile(wmfAPI* api, std::vector<std::uint8_t>& file, const WmfLayout& layout, QSize box,
                  const DrawingUse& use) {
  wrapGdLayer(api, gPrepared.font);
  auto* device = WMF_GD_GetData(api);
  device->type = wmf_gd_image;
  if (wmf_mem_open(api, file.data(), static_cast<long>(layout.length)) != wmf_E_None) invalid();
  wmfD_Rect drawn{};
  if (wmf_scan(api, 0, &drawn) != wmf_E_None) invalid();

  int width = layout.width;
  int height = layout.height;
  wmfD_Rect frame = toWmfRect(layout.frame);
  if (layout.sizeFromContent) fitToContent(drawn, width, height, frame);
  const QSize natural(width, height);
  // A smaller canvas over the same frame draws the picture scaled down.
  const double scale = fitScale(width, height, box);
  width = scaled(width, scale);
  height = scaled(height, scale);
  device->width = static_cast<unsigned>(width);
  device->height = static_cast<unsigned>(height);
  device->bbox = frame;
  setGdCanvas(frame, width, height);

  if (wmf_play(api, 0, &drawn) != wmf_E_None) invalid();
  int* pixels = device->gd_image ? wmf_gd_image_pixels(device->gd_image) : nullptr;
  if (pixels == nullptr) invalid();
  use(imageOnWhite(pixels, width, height), natural);
}

void drawPlainMetafile(std::span<const std::uint8_t> bytes, QSize box, const DrawingUse& use) {
  const WmfLayout layout = scanMetafile(bytes);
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
    invalid();
  }
  try {
    playMetafile(api, file, layout, box, use);
    wmf_api_destroy(api);
  } catch (...) {
    wmf_api_destroy(api);
    throw;
  }
}

}  // namespace

void prepareDrawing() {
  if (gPrepared.done) return;
  gPrepared.done = true;
  if (const std::string& path = defaultFontFile(); !path.empty()) gPrepared.font = fileBytes(path);
  openConversions();
  if (haveGuiApplication()) prepareQtFont();
}

void drawMetafile(std::span<const std::uint8_t> bytes, MetafileFormat format, QSize fitWithin,
                  const DrawingUse& use) {
  if (format == MetafileFormat::Enhanced) drawEnhancedMetafile(bytes, fitWithin, use);
  else drawPlainMetafile(bytes, fitWithin, use);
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
