#include "picture/metafile_libs.h"

#include <emf2svg.h>
#include <fontconfig/fontconfig.h>
#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------
// libwmf text: one fixed face for every font the file asks for, so no font
// name from the file ever becomes a file lookup.

FT_Face gTextFace = nullptr;
void (*gDrawText)(wmfAPI*, wmfDrawText_t*) = nullptr;

void mapToTextFace(wmfAPI* api, wmfFont* font) {
  if (font == nullptr) return;
  if (font->user_data == nullptr) {
    font->user_data = wmf_malloc(api, sizeof(wmfIPAFont));
    if (font->user_data == nullptr) return;
  }
  auto* face = static_cast<wmfIPAFont*>(font->user_data);
  face->ps_name = const_cast<char*>("Sans");
  face->ft_face = gTextFace;
}

// Text is left out when there is no face to draw it with.
void drawTextWithFace(wmfAPI* api, wmfDrawText_t* text) {
  if (gDrawText == nullptr || text == nullptr || text->dc == nullptr || text->dc->font == nullptr ||
      WMF_FONT_FTFACE(text->dc->font) == nullptr) {
    return;
  }
  gDrawText(api, text);
}

void useFixedTextFace(wmfAPI* api, const std::string& fontFile) {
  auto* fonts = static_cast<wmfFontData*>(api->font_data);
  fonts->map = mapToTextFace;
  auto* fontmap = static_cast<wmfFontmapData*>(fonts->user_data);
  gTextFace = nullptr;
  if (!fontFile.empty() && fontmap != nullptr && fontmap->Library != nullptr) {
    if (FT_New_Face(fontmap->Library, fontFile.c_str(), 0, &gTextFace) != 0) gTextFace = nullptr;
  }
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  gDrawText = functions->draw_text;
  functions->draw_text = drawTextWithFace;
}

// ---------------------------------------------------------------------------
// Shape fixes around the gd layer: it leaves whole ellipses unfilled (it fills
// them as a chord from 0 to 360 degrees, an empty shape) and draws nothing for
// a box whose corners come mirrored from a negative extent.

void (*gDrawPolygon)(wmfAPI*, wmfPolyLine_t*) = nullptr;
void (*gDrawRectangle)(wmfAPI*, wmfDrawRectangle_t*) = nullptr;
void (*gDrawPie)(wmfAPI*, wmfDrawArc_t*) = nullptr;
void (*gDrawChord)(wmfAPI*, wmfDrawArc_t*) = nullptr;
void (*gDrawArc)(wmfAPI*, wmfDrawArc_t*) = nullptr;

void orderCorners(wmfD_Coord& topLeft, wmfD_Coord& bottomRight) {
  if (topLeft.x > bottomRight.x) std::swap(topLeft.x, bottomRight.x);
  if (topLeft.y > bottomRight.y) std::swap(topLeft.y, bottomRight.y);
}

// A whole ellipse as a closed polygon, filled and outlined by the gd layer.
void drawEllipseAsPolygon(wmfAPI* api, wmfDrawArc_t* arc) {
  if (gDrawPolygon == nullptr || arc == nullptr) return;
  constexpr int kPoints = 128;
  const double cx = (double(arc->TL.x) + arc->BR.x) / 2, cy = (double(arc->TL.y) + arc->BR.y) / 2;
  const double rx = std::abs(double(arc->BR.x) - arc->TL.x) / 2;
  const double ry = std::abs(double(arc->BR.y) - arc->TL.y) / 2;
  wmfD_Coord points[kPoints];
  for (int i = 0; i < kPoints; ++i) {
    const double angle = 2 * 3.14159265358979323846 * i / kPoints;
    points[i].x = static_cast<float>(cx + rx * std::cos(angle));
    points[i].y = static_cast<float>(cy + ry * std::sin(angle));
  }
  wmfPolyLine_t polygon{arc->dc, points, kPoints};
  gDrawPolygon(api, &polygon);
}

void drawOrderedRectangle(wmfAPI* api, wmfDrawRectangle_t* box) {
  orderCorners(box->TL, box->BR);
  gDrawRectangle(api, box);
}
void drawOrderedPie(wmfAPI* api, wmfDrawArc_t* arc) {
  orderCorners(arc->TL, arc->BR);
  gDrawPie(api, arc);
}
void drawOrderedChord(wmfAPI* api, wmfDrawArc_t* arc) {
  orderCorners(arc->TL, arc->BR);
  gDrawChord(api, arc);
}
void drawOrderedArc(wmfAPI* api, wmfDrawArc_t* arc) {
  orderCorners(arc->TL, arc->BR);
  gDrawArc(api, arc);
}

void fixShapes(wmfAPI* api) {
  auto* f = static_cast<wmfFunctionReference*>(api->function_reference);
  gDrawPolygon = f->draw_polygon;
  gDrawRectangle = f->draw_rectangle;
  gDrawPie = f->draw_pie;
  gDrawChord = f->draw_chord;
  gDrawArc = f->draw_arc;
  f->draw_ellipse = drawEllipseAsPolygon;
  if (gDrawRectangle) f->draw_rectangle = drawOrderedRectangle;
  if (gDrawPie) f->draw_pie = drawOrderedPie;
  if (gDrawChord) f->draw_chord = drawOrderedChord;
  if (gDrawArc) f->draw_arc = drawOrderedArc;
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
  useFixedTextFace(api, fontFile);
  fixShapes(api);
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
