#pragma once
// Structure checks and natural sizes of enhanced metafiles (.emf) and metafiles
// (.wmf), made on the raw bytes before any decoding library sees them. Std only.
//
// Both scanners walk every record up to the end-of-file record and refuse, with
// UserError("Metafile is not valid"), a wrong signature or header, a record whose
// size runs past the file or below its fixed fields, counts (points, characters,
// palette entries, region rectangles) that do not fit their record, embedded
// bitmaps whose dimensions do not fit their data, more than metafileMaxRecords
// records, and a canvas that is empty or larger than the caps below.
#include <cstddef>
#include <cstdint>
#include <span>

// Canvas caps: a side above metafileMaxSide or an area above metafileMaxPixels
// (256 MiB at 32 bits) is refused.
inline constexpr int metafileMaxSide = 16384;
inline constexpr std::int64_t metafileMaxPixels = std::int64_t{1} << 26;
inline constexpr std::uint32_t metafileMaxRecords = 1u << 20;

// Canvas of an enhanced metafile. The frame (0.01 mm) converted to reference-device
// pixels gives the size; without a usable frame, the inclusive bounds rectangle.
// Drawing coordinates are reference-device pixels, so the bounds rectangle lands on
// the canvas at (boundsX, boundsY) at scale 1.
struct EmfLayout {
  std::size_t length = 0;  // bytes up to and including the end-of-file record
  int width = 0;
  int height = 0;
  double boundsX = 0;
  double boundsY = 0;
};
EmfLayout scanEnhancedMetafile(std::span<const std::uint8_t> bytes);

// A rectangle in the metafile player's device coordinates (see WmfLayout).
struct DeviceRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Canvas of a metafile. The size comes from the placeable header (bounding box
// at 96 pixels per `inch` unit), else from the viewport extent the records set,
// else from their window extent; a size over the caps from an extent (logical
// units, not pixels) is scaled down to fit. A file without any of these leaves the
// size to the drawing's own extent (sizeFromContent).
//
// `frame` is the picture's area in the player's device coordinates, worked out
// from the mapping records in force at the first drawing record: with map mode
// MM_ANISOTROPIC or MM_ISOTROPIC the scale is viewport extent / window extent (the
// viewport extent defaults to 1024 x 1024); otherwise the map mode's unit in
// points (1 for MM_TEXT, 72 / inch for a placeable file that sets no map mode),
// negated with the window extent's sign; the origin is window origin plus
// viewport origin, both in logical units.
struct WmfLayout {
  std::size_t length = 0;             // bytes up to and including the end-of-file record
  std::size_t headerOffset = 0;       // 22 after a placeable header, else 0
  std::uint32_t maxRecordWords = 0;   // the largest record's size in 16-bit words
  bool sizeFromContent = false;
  int width = 0;
  int height = 0;
  DeviceRect frame;
};
WmfLayout scanMetafile(std::span<const std::uint8_t> bytes);

// Canvas size for a content extent of width x height device units: rounded up,
// at least 1 x 1, scaled down to fit the caps. Throws for a non-finite extent.
void fitContentSize(double width, double height, int& outWidth, int& outHeight);
