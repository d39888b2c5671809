#include "metafile/gd_layer.h"

#include <libwmf/defs.h>
#include <libwmf/font.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "metafile/clip.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxPenPixels = 256;

// The layer's functions as it installed them.
wmfFunctionReference gLayer{};
FT_Face gTextFace = nullptr;

// Canvas geometry in device units and pixels.
wmfD_Rect gFrame{};
int gWidth = 1, gHeight = 1;
double gPixelsPerUnitX = 1, gPixelsPerUnitY = 1;
// Pens are at most a quarter of the canvas and kMaxPenPixels wide: a thick
// outline costs its area for every segment and joint. Glyphs far taller than
// the canvas only cost time.
double gMaxPenPixels = 1, gMaxTextPixels = 1;
ClipBox gClip;  // the frame grown by the widest pen and two pixels, device units

ClipPoint toClip(const wmfD_Coord& p) { return {p.x, p.y}; }
wmfD_Coord toDevice(const ClipPoint& p) {
  wmfD_Coord d;
  d.x = static_cast<float>(p.x);
  d.y = static_cast<float>(p.y);
  return d;
}

bool insideClip(const std::vector<ClipPoint>& points) {
  return std::all_of(points.begin(), points.end(), [](const ClipPoint& p) {
    return p.x >= gClip.left && p.x <= gClip.right && p.y >= gClip.top && p.y <= gClip.bottom;
  });
}

// ---------------------------------------------------------------------------
// Text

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

void drawText(wmfAPI* api, wmfDrawText_t* text) {
  if (text->dc == nullptr || text->dc->font == nullptr || WMF_FONT_FTFACE(text->dc->font) == nullptr) {
    return;
  }
  // Glyphs FreeType cannot render (a huge width-to-height ratio) leave the
  // layer with a null bitmap it does not check for.
  const double height = std::abs(text->font_height) * gPixelsPerUnitY;
  const double width = height * std::abs(text->font_ratio);
  if (!(height <= gMaxTextPixels && width <= gMaxTextPixels)) return;
  gLayer.draw_text(api, text);
}

// ---------------------------------------------------------------------------
// Pens

// Narrows the current pen for one drawing call.
class PenLimit {
 public:
  explicit PenLimit(wmfDC* dc) : pen_(dc != nullptr ? dc->pen : nullptr) {
    if (pen_ == nullptr) return;
    width_ = pen_->width;
    height_ = pen_->height;
    pen_->width = std::min(std::abs(width_), gMaxPenPixels / gPixelsPerUnitX);
    pen_->height = std::min(std::abs(height_), gMaxPenPixels / gPixelsPerUnitY);
  }
  ~PenLimit() {
    if (pen_ == nullptr) return;
    pen_->width = width_;
    pen_->height = height_;
  }
  PenLimit(const PenLimit&) = delete;
  PenLimit& operator=(const PenLimit&) = delete;

 private:
  wmfPen* pen_;
  double width_ = 0;
  double height_ = 0;
};

// ---------------------------------------------------------------------------
// Thick pens. The layer stamps a square brush at every pixel of a thick line,
// a cost that grows with the square of the width; a pen wider than kThinPen
// pixels is drawn instead as filled polygons along each segment, with round
// ends as the default pen has.

constexpr double kThinPen = 3;
constexpr int kCapPoints = 16;

bool hasPen(const wmfDC* dc) {
  return dc != nullptr && dc->pen != nullptr && WMF_PEN_STYLE(dc->pen) != PS_NULL;
}

double penPixels(const wmfDC* dc) {
  return std::max(std::abs(dc->pen->width) * gPixelsPerUnitX, std::abs(dc->pen->height) * gPixelsPerUnitY);
}

bool thickPen(const wmfDC* dc) {
  return hasPen(dc) && std::min(penPixels(dc), gMaxPenPixels) > kThinPen;
}

// Swaps the current brush and pen of a device context for one drawing call:
// no outline, and the current fill or, given a colour, a solid fill of it.
// The stand-ins are globals: never two at a time, and the device context may
// point at them without pointing into a stack frame.
wmfBrush gStandInBrush{};
wmfPen gStandInPen{};

class Paint {
 public:
  explicit Paint(wmfDC* dc, const wmfRGB* fill = nullptr)
      : dc_(dc), savedBrush_(dc->brush), savedPen_(dc->pen) {
    gStandInPen = *dc->pen;
    gStandInPen.lopnStyle = static_cast<U16>((gStandInPen.lopnStyle & ~PS_STYLE_MASK) | PS_NULL);
    dc->pen = &gStandInPen;
    if (fill != nullptr) {
      gStandInBrush = *dc->brush;
      gStandInBrush.lbStyle = BS_SOLID;
      gStandInBrush.lbColor = *fill;
      dc->brush = &gStandInBrush;
    }
  }
  ~Paint() {
    dc_->brush = savedBrush_;
    dc_->pen = savedPen_;
  }
  Paint(const Paint&) = delete;
  Paint& operator=(const Paint&) = delete;

 private:
  wmfDC* dc_;
  wmfBrush* savedBrush_;
  wmfPen* savedPen_;
};

void fillPolygon(wmfAPI* api, wmfDC* dc, const std::vector<ClipPoint>& points) {
  const std::vector<ClipPoint> clipped = clipPolygon(points, gClip);
  if (clipped.size() < 3) return;
  std::vector<wmfD_Coord> device;
  device.reserve(std::min<std::size_t>(clipped.size(), UINT16_MAX));
  for (std::size_t i = 0; i < clipped.size() && i < UINT16_MAX; ++i) device.push_back(toDevice(clipped[i]));
  wmfPolyLine_t polygon{dc, device.data(), static_cast<U16>(device.size())};
  gLayer.draw_polygon(api, &polygon);
}

// Canvas pixels, where the pen is round, and back.
ClipPoint toPixels(ClipPoint p) { return {p.x * gPixelsPerUnitX, p.y * gPixelsPerUnitY}; }
ClipPoint toUnits(ClipPoint p) { return {p.x / gPixelsPerUnitX, p.y / gPixelsPerUnitY}; }

double halfPen(const wmfDC* dc) { return std::min(penPixels(dc), gMaxPenPixels) / 2; }

// The band a thick pen covers along one segment, already clipped.
void thickBand(wmfAPI* api, wmfDC* dc, ClipPoint from, ClipPoint to) {
  const double half = halfPen(dc);
  const ClipPoint a = toPixels(from), b = toPixels(to);
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  if (!(length > 0)) return;
  const double nx = -(b.y - a.y) / length * half, ny = (b.x - a.x) / length * half;
  fillPolygon(api, dc,
              {toUnits({a.x + nx, a.y + ny}), toUnits({b.x + nx, b.y + ny}), toUnits({b.x - nx, b.y - ny}),
               toUnits({a.x - nx, a.y - ny})});
}

// The round end or join a thick pen leaves at a point.
void thickDot(wmfAPI* api, wmfDC* dc, ClipPoint at) {
  const double half = halfPen(dc);
  const ClipPoint centre = toPixels(at);
  std::vector<ClipPoint> dot;
  for (int i = 0; i < kCapPoints; ++i) {
    const double angle = 2 * kPi * i / kCapPoints;
    dot.push_back(toUnits({centre.x + half * std::cos(angle), centre.y + half * std::sin(angle)}));
  }
  fillPolygon(api, dc, dot);
}

void drawSegment(wmfAPI* api, wmfDC* dc, ClipPoint from, ClipPoint to) {
  if (!hasPen(dc)) return;
  const ClipPoint start = from, end = to;
  if (!clipSegment(from, to, gClip)) return;
  if (thickPen(dc)) {
    const Paint paint(dc, &dc->pen->lopnColor);
    thickBand(api, dc, from, to);
    thickDot(api, dc, start);
    thickDot(api, dc, end);
    return;
  }
  wmfDrawLine_t line{dc, toDevice(from), toDevice(to)};
  const PenLimit limit(dc);
  gLayer.draw_line(api, &line);
}

// Connected segments; a thick pen leaves one dot per point, not two.
void drawPolyline(wmfAPI* api, wmfDC* dc, const std::vector<ClipPoint>& points, bool closed) {
  if (!hasPen(dc)) return;
  if (!thickPen(dc)) {
    for (std::size_t i = 1; i < points.size(); ++i) drawSegment(api, dc, points[i - 1], points[i]);
    if (closed && points.size() > 2) drawSegment(api, dc, points.back(), points.front());
    return;
  }
  const Paint paint(dc, &dc->pen->lopnColor);
  const std::size_t segments = closed && points.size() > 2 ? points.size() : points.size() - 1;
  for (std::size_t i = 0; i < segments && points.size() > 1; ++i) {
    ClipPoint from = points[i], to = points[(i + 1) % points.size()];
    if (clipSegment(from, to, gClip)) thickBand(api, dc, from, to);
  }
  for (const ClipPoint& point : points) thickDot(api, dc, point);
}

// A filled polygon; a thick outline goes on top as bands.
void drawPolygon(wmfAPI* api, wmfDC* dc, const std::vector<ClipPoint>& points) {
  if (thickPen(dc)) {
    {
      const Paint paint(dc);
      fillPolygon(api, dc, points);
    }
    drawPolyline(api, dc, points, true);
    return;
  }
  const PenLimit limit(dc);
  if (insideClip(points)) {
    std::vector<wmfD_Coord> device;
    for (const ClipPoint& p : points) device.push_back(toDevice(p));
    wmfPolyLine_t polygon{dc, device.data(), static_cast<U16>(device.size())};
    gLayer.draw_polygon(api, &polygon);
    return;
  }
  fillPolygon(api, dc, points);
}

std::vector<ClipPoint> pointsOf(const wmfD_Coord* points, std::size_t count) {
  std::vector<ClipPoint> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = toClip(points[i]);
  return out;
}

void wrappedPolygon(wmfAPI* api, wmfPolyLine_t* polygon) {
  drawPolygon(api, polygon->dc, pointsOf(polygon->pt, polygon->count));
}

void wrappedPolyline(wmfAPI* api, wmfPolyLine_t* line) {
  const std::vector<ClipPoint> points = pointsOf(line->pt, line->count);
  if (!thickPen(line->dc) && insideClip(points)) {
    const PenLimit limit(line->dc);
    gLayer.poly_line(api, line);
    return;
  }
  drawPolyline(api, line->dc, points, false);
}

void wrappedLine(wmfAPI* api, wmfDrawLine_t* line) {
  drawSegment(api, line->dc, toClip(line->from), toClip(line->to));
}

void wrappedPolyPolygon(wmfAPI* api, wmfPolyPoly_t* shape) {
  const bool thick = thickPen(shape->dc);
  std::vector<std::vector<ClipPoint>> outlines;
  std::vector<std::vector<wmfD_Coord>> rings;
  for (U16 i = 0; i < shape->npoly; ++i) {
    std::vector<ClipPoint> points = pointsOf(shape->pt[i], shape->count[i]);
    const std::vector<ClipPoint> ring = clipPolygon(points, gClip);
    if (thick) outlines.push_back(std::move(points));
    if (ring.size() < 3) continue;
    std::vector<wmfD_Coord>& out = rings.emplace_back();
    for (std::size_t k = 0; k < ring.size() && k < UINT16_MAX; ++k) out.push_back(toDevice(ring[k]));
  }
  if (!rings.empty()) {
    std::vector<wmfD_Coord*> starts;
    std::vector<U16> counts;
    for (auto& ring : rings) {
      starts.push_back(ring.data());
      counts.push_back(static_cast<U16>(ring.size()));
    }
    wmfPolyPoly_t clipped{shape->dc, starts.data(), counts.data(), static_cast<U16>(rings.size())};
    if (thick) {
      const Paint paint(shape->dc);
      gLayer.draw_polypolygon(api, &clipped);
    } else {
      const PenLimit limit(shape->dc);
      gLayer.draw_polypolygon(api, &clipped);
    }
  }
  for (const auto& outline : outlines) drawPolyline(api, shape->dc, outline, true);
}

// ---------------------------------------------------------------------------
// Ellipses and arcs, as polygons: the layer fills a whole ellipse as an empty
// chord from 0 to 360 degrees and walks the full height of huge ones.

enum class ArcShape { kOpen, kPie, kChord, kEllipse };

// Points along the ellipse in the box from the angle of `start` to that of
// `end` (both relative to the centre), with the angle growing, as the layer
// draws; equal angles make the whole ellipse.
std::vector<ClipPoint> arcPoints(const wmfDrawArc_t& arc, bool whole) {
  const double cx = (double(arc.TL.x) + arc.BR.x) / 2, cy = (double(arc.TL.y) + arc.BR.y) / 2;
  const double rx = std::abs(double(arc.BR.x) - arc.TL.x) / 2;
  const double ry = std::abs(double(arc.BR.y) - arc.TL.y) / 2;
  double from = 0, sweep = 2 * kPi;
  if (!whole) {
    from = std::atan2(double(arc.start.y), double(arc.start.x));
    sweep = std::remainder(std::atan2(double(arc.end.y), double(arc.end.x)) - from, 2 * kPi);
    if (sweep <= 0) sweep += 2 * kPi;
  }
  const int steps = std::max(2, static_cast<int>(std::ceil(sweep / (2 * kPi) * 128)));
  std::vector<ClipPoint> points;
  points.reserve(std::size_t(steps) + 2);
  for (int i = 0; i <= steps; ++i) {
    if (whole && i == steps) break;  // closed: the first point again
    const double angle = from + sweep * i / steps;
    points.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
  }
  return points;
}

template <ArcShape Shape>
void wrappedArc(wmfAPI* api, wmfDrawArc_t* arc) {
  std::vector<ClipPoint> points = arcPoints(*arc, Shape == ArcShape::kEllipse);
  if (Shape == ArcShape::kOpen) {
    drawPolyline(api, arc->dc, points, false);
    return;
  }
  if (Shape == ArcShape::kPie) {
    points.insert(points.begin(),
                  {(double(arc->TL.x) + arc->BR.x) / 2, (double(arc->TL.y) + arc->BR.y) / 2});
  }
  drawPolygon(api, arc->dc, points);
}

// ---------------------------------------------------------------------------
// Boxes: rectangles, pattern fills, region rectangles

// Orders the corners and clips them to gClip; false when nothing is left.
bool clipBox(wmfD_Coord& topLeft, wmfD_Coord& bottomRight) {
  if (topLeft.x > bottomRight.x) std::swap(topLeft.x, bottomRight.x);
  if (topLeft.y > bottomRight.y) std::swap(topLeft.y, bottomRight.y);
  if (!(topLeft.x <= gClip.right && bottomRight.x >= gClip.left && topLeft.y <= gClip.bottom &&
        bottomRight.y >= gClip.top)) {
    return false;
  }
  topLeft.x = static_cast<float>(std::max<double>(topLeft.x, gClip.left));
  topLeft.y = static_cast<float>(std::max<double>(topLeft.y, gClip.top));
  bottomRight.x = static_cast<float>(std::min<double>(bottomRight.x, gClip.right));
  bottomRight.y = static_cast<float>(std::min<double>(bottomRight.y, gClip.bottom));
  return true;
}

void wrappedRectangle(wmfAPI* api, wmfDrawRectangle_t* box) {
  if (thickPen(box->dc)) {
    const wmfD_Coord tl = box->TL, br = box->BR;
    if (clipBox(box->TL, box->BR)) {
      const Paint paint(box->dc);
      gLayer.draw_rectangle(api, box);
    }
    drawPolyline(api, box->dc, {toClip(tl), {br.x, tl.y}, toClip(br), {tl.x, br.y}}, true);
    return;
  }
  if (!clipBox(box->TL, box->BR)) return;
  const PenLimit limit(box->dc);
  gLayer.draw_rectangle(api, box);
}

void wrappedRop(wmfAPI* api, wmfROP_Draw_t* rop) {
  if (clipBox(rop->TL, rop->BR)) gLayer.rop_draw(api, rop);
}

template <void (*wmfFunctionReference::*Draw)(wmfAPI*, wmfPolyRectangle_t*)>
void wrappedRegion(wmfAPI* api, wmfPolyRectangle_t* region) {
  std::vector<wmfD_Coord> topLefts, bottomRights;
  for (unsigned i = 0; i < region->count; ++i) {
    wmfD_Coord tl = region->TL[i], br = region->BR[i];
    if (!clipBox(tl, br)) continue;
    topLefts.push_back(tl);
    bottomRights.push_back(br);
  }
  if (topLefts.empty()) return;
  wmfPolyRectangle_t clipped = *region;
  clipped.TL = topLefts.data();
  clipped.BR = bottomRights.data();
  clipped.count = static_cast<unsigned>(topLefts.size());
  (gLayer.*Draw)(api, &clipped);
}

// ---------------------------------------------------------------------------
// Bitmaps: the layer visits every destination pixel, on the canvas or not.

// Bitmap rows count from the bottom, as in the file: the top row on the canvas
// is row crop.y + crop.h - 1.

// Keeps the bitmap pixels whose destination lies on the canvas, one to spare
// each side, along one axis: `at` is where the destination starts, `unit` the
// device units per bitmap pixel; `upward` when the bitmap counts its pixels
// from the far end of the destination (rows).
bool cropAxis(float& at, U16& first, U16& count, double unit, double frameStart, double pixelsPerUnit,
              int canvas, bool upward) {
  const double origin = (double(at) - frameStart) * pixelsPerUnit;  // canvas pixels
  const double step = unit * pixelsPerUnit;                          // canvas pixels per bitmap pixel
  const double from = std::max(0.0, origin), to = std::min<double>(canvas, origin + count * step);
  if (!(from < to)) return false;
  const double skip = std::max(0.0, std::floor((from - origin) / step) - 1);  // from the near end
  const double keep = std::min<double>(count - skip, std::ceil((to - origin) / step) + 1 - skip);
  if (!(keep >= 1)) return false;
  at = static_cast<float>(at + skip * unit);
  first = static_cast<U16>(first + (upward ? count - skip - keep : skip));
  count = static_cast<U16>(keep);
  return true;
}

// Each bitmap pixel as a filled box: for bitmap pixels larger than canvas
// pixels, where the layer would walk their whole enlarged area.
void drawBitmapAsBoxes(wmfAPI* api, wmfBMP_Draw_t* bitmap) {
  for (U16 row = 0; row < bitmap->crop.h; ++row) {
    for (U16 column = 0; column < bitmap->crop.w; ++column) {
      wmfRGB colour{};
      const unsigned bitmapRow = bitmap->crop.y + bitmap->crop.h - 1u - row;
      if (wmf_ipa_bmp_color(api, &bitmap->bmp, &colour, bitmap->crop.x + column, bitmapRow) < 0) continue;
      wmfDrawRectangle_t box{};
      box.dc = bitmap->dc;
      box.TL.x = static_cast<float>(bitmap->pt.x + column * bitmap->pixel_width);
      box.TL.y = static_cast<float>(bitmap->pt.y + row * bitmap->pixel_height);
      box.BR.x = static_cast<float>(bitmap->pt.x + (column + 1) * bitmap->pixel_width);
      box.BR.y = static_cast<float>(bitmap->pt.y + (row + 1) * bitmap->pixel_height);
      if (!clipBox(box.TL, box.BR)) continue;
      const Paint paint(bitmap->dc, &colour);
      gLayer.draw_rectangle(api, &box);
    }
  }
}

void wrappedBitmap(wmfAPI* api, wmfBMP_Draw_t* bitmap) {
  const double width = bitmap->crop.w * bitmap->pixel_width * gPixelsPerUnitX;
  const double height = bitmap->crop.h * bitmap->pixel_height * gPixelsPerUnitY;
  if (!(width >= 0 && height >= 0)) return;  // mirrored, or not a number
  if ((width + 1) * (height + 1) <= 4 * double(gWidth) * gHeight) {
    gLayer.bmp_draw(api, bitmap);
    return;
  }
  if (!cropAxis(bitmap->pt.x, bitmap->crop.x, bitmap->crop.w, bitmap->pixel_width, gFrame.TL.x,
                gPixelsPerUnitX, gWidth, false) ||
      !cropAxis(bitmap->pt.y, bitmap->crop.y, bitmap->crop.h, bitmap->pixel_height, gFrame.TL.y,
                gPixelsPerUnitY, gHeight, true)) {
    return;
  }
  const bool enlarged = bitmap->pixel_width * gPixelsPerUnitX >= 1 && bitmap->pixel_height * gPixelsPerUnitY >= 1;
  if (enlarged) {
    drawBitmapAsBoxes(api, bitmap);  // at most about one box per canvas pixel
  } else {
    gLayer.bmp_draw(api, bitmap);  // the crop is no larger than the canvas and a margin
  }
}

}  // namespace

void wrapGdLayer(wmfAPI* api, std::span<const std::uint8_t> font) {
  auto* fonts = static_cast<wmfFontData*>(api->font_data);
  fonts->map = mapToTextFace;
  auto* fontmap = static_cast<wmfFontmapData*>(fonts->user_data);
  gTextFace = nullptr;
  if (!font.empty() && fontmap != nullptr && fontmap->Library != nullptr) {
    if (FT_New_Memory_Face(fontmap->Library, font.data(), static_cast<FT_Long>(font.size()), 0,
                           &gTextFace) != 0) {
      gTextFace = nullptr;
    }
  }

  auto* f = static_cast<wmfFunctionReference*>(api->function_reference);
  gLayer = *f;
  using F = wmfFunctionReference;
  if (f->draw_text) f->draw_text = drawText;
  if (f->draw_line) f->draw_line = wrappedLine;
  if (f->draw_line && f->poly_line) f->poly_line = wrappedPolyline;
  if (f->draw_polygon) {
    f->draw_polygon = wrappedPolygon;
    f->draw_ellipse = wrappedArc<ArcShape::kEllipse>;
    f->draw_pie = wrappedArc<ArcShape::kPie>;
    f->draw_chord = wrappedArc<ArcShape::kChord>;
  }
  if (f->draw_line) f->draw_arc = wrappedArc<ArcShape::kOpen>;
  if (f->draw_polypolygon) f->draw_polypolygon = wrappedPolyPolygon;
  if (f->draw_rectangle) f->draw_rectangle = wrappedRectangle;
  if (f->rop_draw) f->rop_draw = wrappedRop;
  if (f->region_paint) f->region_paint = wrappedRegion<&F::region_paint>;
  if (f->region_frame) f->region_frame = wrappedRegion<&F::region_frame>;
  if (f->bmp_draw) f->bmp_draw = wrappedBitmap;
}

void setGdCanvas(const wmfD_Rect& frame, int width, int height) {
  gFrame = frame;
  gWidth = width;
  gHeight = height;
  gPixelsPerUnitX = width / (double(frame.BR.x) - frame.TL.x);
  gPixelsPerUnitY = height / (double(frame.BR.y) - frame.TL.y);
  gMaxPenPixels = std::clamp(std::max(width, height) / 4.0, 1.0, kMaxPenPixels);
  gMaxTextPixels = 2.0 * std::max(width, height);
  const double marginX = (gMaxPenPixels + 2) / gPixelsPerUnitX;
  const double marginY = (gMaxPenPixels + 2) / gPixelsPerUnitY;
  gClip = {frame.TL.x - marginX, frame.TL.y - marginY, frame.BR.x + marginX, frame.BR.y + marginY};
}
