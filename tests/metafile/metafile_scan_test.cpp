#include "metafile/scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "metafile_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

WmfBuilder sampleWmf() {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 2000, 1000, 960).mapMode(8).windowOrg(0, 0).windowExt(2000, 1000);
  wmf.solidBrush(colorRef(255, 0, 0)).nullPen().select(0).select(1).rectangle(100, 100, 600, 600);
  return wmf;
}

void expectInvalid(const std::function<void()>& scan) {
  try {
    scan();
    ADD_FAILURE() << "accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Metafile is not valid");
  }
}

// Offset of the n-th record (0 = header) of an enhanced metafile.
std::size_t emfRecordAt(const Bytes& b, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at += b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (b[at + 7] << 24);
  return at;
}

// Offset of the n-th record (0 = first after the header) of a metafile.
std::size_t wmfRecordAt(const Bytes& b, std::size_t header, int n) {
  std::size_t at = header + 18;
  for (int i = 0; i < n; ++i) at += 2 * std::size_t(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
  return at;
}

Bytes appendEmfRecordBeforeEof(Bytes b, const std::vector<std::uint32_t>& record) {
  ByteWriter w;
  for (std::uint32_t v : record) w.u32(v);
  b.insert(b.end() - 20, w.bytes().begin(), w.bytes().end());
  return b;
}

TEST(EmfScan, SizeComesFromTheFrameInReferencePixels) {
  const Bytes file = sampleEmf().bytes();
  const EmfLayout layout = scanEnhancedMetafile(file);
  EXPECT_EQ(layout.width, 200);
  EXPECT_EQ(layout.height, 100);
  EXPECT_NEAR(layout.boundsX, 0, 0.01);
  EXPECT_NEAR(layout.boundsY, 0, 0.01);
  EXPECT_EQ(layout.length, file.size());
}

TEST(EmfScan, FrameMarginPlacesTheBounds) {
  const Bytes file = sampleEmf()
                         .bounds(0, 0, 179, 89)
                         .frame(-EmfBuilder::frameUnits(10), -EmfBuilder::frameUnits(5),
                                EmfBuilder::frameUnits(190), EmfBuilder::frameUnits(95))
                         .bytes();
  const EmfLayout layout = scanEnhancedMetafile(file);
  EXPECT_EQ(layout.width, 200);
  EXPECT_EQ(layout.height, 100);
  EXPECT_NEAR(layout.boundsX, 10, 0.05);
  EXPECT_NEAR(layout.boundsY, 5, 0.05);
}

TEST(EmfScan, WithoutFrameTheInclusiveBoundsGiveTheSize) {
  const Bytes file = sampleEmf().bounds(5, 7, 154, 86).frame(0, 0, 0, 0).bytes();
  const EmfLayout layout = scanEnhancedMetafile(file);
  EXPECT_EQ(layout.width, 150);
  EXPECT_EQ(layout.height, 80);
  EXPECT_EQ(layout.boundsX, 0);
}

TEST(EmfScan, BytesAfterTheEndRecordAreLeftOut) {
  Bytes file = sampleEmf().bytes();
  const std::size_t length = file.size();
  file.resize(length + 12, 0xEE);
  EXPECT_EQ(scanEnhancedMetafile(file).length, length);
}

struct Damage {
  const char* name;
  std::function<Bytes()> make;
};

TEST(EmfScan, RefusesDamagedFiles) {
  const Bytes good = sampleEmf().bytes();
  const std::size_t rect = emfRecordAt(good, 3);  // the rectangle record
  auto with = [&](std::function<void(Bytes&)> change) {
    return [good, change] {
      Bytes b = good;
      change(b);
      return b;
    };
  };
  const Damage cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"shorter than a header", with([](Bytes& b) { b.resize(87); })},
      {"first record not a header", with([](Bytes& b) { patch32(b, 0, 2); })},
      {"wrong signature", with([](Bytes& b) { b[40] = 'X'; })},
      {"header record too small", with([](Bytes& b) { patch32(b, 4, 80); })},
      {"cut before the end record", with([](Bytes& b) { dropLast(b, 20); })},
      {"cut inside the end record", with([](Bytes& b) { dropLast(b, 4); })},
      {"cut inside a record", with([rect](Bytes& b) { b.resize(rect + 12); })},
      {"record size zero", with([rect](Bytes& b) { patch32(b, rect + 4, 0); })},
      {"record size below its prefix", with([rect](Bytes& b) { patch32(b, rect + 4, 4); })},
      {"record size not a multiple of 4", with([rect](Bytes& b) { patch32(b, rect + 4, 26); })},
      {"record size past the end", with([rect](Bytes& b) { patch32(b, rect + 4, 0x10000); })},
      {"record size wraps around", with([rect](Bytes& b) { patch32(b, rect + 4, 0xFFFFFFFC); })},
      {"rectangle without its box", with([rect](Bytes& b) {
         patch32(b, rect + 4, 16);
         patch32(b, rect + 16, 14);  // what follows reads as an end record
         patch32(b, rect + 20, 8);
       })},
      {"second header", with([rect](Bytes& b) { patch32(b, rect, 1); })},
      {"absurd record count", with([](Bytes& b) { patch32(b, 52, 0xFFFFFFFF); })},
      {"description past the header", with([](Bytes& b) {
         patch32(b, 60, 40);   // characters
         patch32(b, 64, 100);  // offset: 80 bytes from 100 overrun the 108-byte header
       })},
      {"end record palette past the record", with([](Bytes& b) { patch32(b, b.size() - 12, 3); })},
      {"zero-size canvas", [] { return sampleEmf().bounds(0, 0, -1, -1).frame(0, 0, 0, 0).bytes(); }},
      {"side over the cap",
       [] { return sampleEmf().frame(0, 0, EmfBuilder::frameUnits(16385), 100).bytes(); }},
      {"area over the cap",
       [] {
         return sampleEmf()
             .frame(0, 0, EmfBuilder::frameUnits(10000), EmfBuilder::frameUnits(10000))
             .bytes();
       }},
      {"bounds over the cap without frame",
       [] { return sampleEmf().bounds(0, 0, 20000, 10).frame(0, 0, 0, 0).bytes(); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = c.make();
    expectInvalid([&] { scanEnhancedMetafile(b); });
  }
}

// Records whose counts or offsets point outside themselves.
TEST(EmfScan, RefusesRecordsWhoseContentsLie) {
  const Bytes base = EmfBuilder().bytes();
  const struct {
    const char* name;
    std::vector<std::uint32_t> record;
  } cases[] = {
      // POLYGON: bounds, count 3, only two points.
      {"polygon count", {3, 44, 0, 0, 9, 9, 3, 1, 1, 5, 5}},
      // POLYLINE16: count 1000 in a 40-byte record.
      {"polyline16 count", {87, 40, 0, 0, 9, 9, 1000, 0, 0, 0}},
      // POLYPOLYGON16: two polygons of 3 points but only 4 points in total.
      {"polypolygon counts", {91, 56, 0, 0, 9, 9, 2, 4, 3, 3, 0, 0, 0, 0}},
      // EXTTEXTOUTW: 100 characters at offset 76 of an 80-byte record.
      {"text length", {84, 80, 0, 0, 9, 9, 1, 0, 0, 0, 0, 100, 76, 0, 0, 0, 0, 0, 0, 0}},
      // COMMENT with more data than the record holds.
      {"comment size", {70, 16, 64, 0}},
      // INVERTRGN with 10 rectangles and room for none.
      {"region rectangles", {73, 60, 0, 0, 9, 9, 32, 32, 1, 10, 160, 0, 0, 9, 9}},
      // GRADIENTFILL rectangle mode pointing at vertex 5 of 1.
      {"gradient vertex", {118, 60, 0, 0, 9, 9, 1, 1, 0, 0, 0, 0, 0, 0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.record[1], c.record.size() * 4) << "fixture record size";
    const Bytes b = appendEmfRecordBeforeEof(base, c.record);
    expectInvalid([&] { scanEnhancedMetafile(b); });
  }
}

// STRETCHDIBITS with a 40-byte bitmap header and `bitsBytes` of pixel data.
std::vector<std::uint32_t> stretchDib(std::int32_t width, std::int32_t height, std::uint16_t depth,
                                      std::uint32_t bitsBytes, std::uint32_t headerSize = 40) {
  const std::uint32_t bmiAt = 80, bitsAt = 120;
  std::vector<std::uint32_t> r = {81, 0, 0, 0, 9, 9, 0, 0, 0, 0, std::uint32_t(width), std::uint32_t(height),
                                  bmiAt, 40, bitsAt, bitsBytes, 0, 0xCC0020, std::uint32_t(width),
                                  std::uint32_t(height)};
  // BITMAPINFOHEADER
  r.insert(r.end(), {headerSize, std::uint32_t(width), std::uint32_t(height), 1u | (std::uint32_t(depth) << 16),
                     0, 0, 0, 0, 0, 0});
  r.resize(r.size() + (bitsBytes + 3) / 4, 0x00FF00FF);
  r[1] = std::uint32_t(r.size() * 4);
  return r;
}

TEST(EmfScan, ChecksEmbeddedBitmaps) {
  const Bytes base = EmfBuilder().bytes();
  // 4 x 2 pixels at 24 bits: rows of 12 bytes.
  EXPECT_NO_THROW(scanEnhancedMetafile(appendEmfRecordBeforeEof(base, stretchDib(4, 2, 24, 24))));
  EXPECT_NO_THROW(scanEnhancedMetafile(appendEmfRecordBeforeEof(base, stretchDib(4, -2, 24, 24))));
  const struct {
    const char* name;
    std::vector<std::uint32_t> record;
  } cases[] = {
      {"pixel rows missing", stretchDib(4, 2, 24, 20)},
      {"huge bitmap in a small record", stretchDib(60000, 60000, 32, 16)},
      {"zero width", stretchDib(0, 2, 24, 24)},
      {"negative width", stretchDib(-4, 2, 24, 24)},
      {"bit depth 7", stretchDib(4, 2, 7, 24)},
      {"header size larger than the header", stretchDib(4, 2, 24, 24, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = appendEmfRecordBeforeEof(base, c.record);
    expectInvalid([&] { scanEnhancedMetafile(b); });
  }
  auto offsetPastRecord = stretchDib(4, 2, 24, 24);
  offsetPastRecord[14] = 0x1000;  // offBitsSrc
  expectInvalid([&] { scanEnhancedMetafile(appendEmfRecordBeforeEof(base, offsetPastRecord)); });
}

TEST(EmfScan, RefusesMoreRecordsThanTheCap) {
  EmfBuilder many;
  for (std::uint32_t i = 0; i + 2 <= metafileMaxRecords; ++i) many.record(33, {});  // SAVEDC
  expectInvalid([&] { scanEnhancedMetafile(many.bytes()); });
}

// ---------------------------------------------------------------------------

struct WmfCase {
  const char* name;
  WmfBuilder file;
  int width;
  int height;
  DeviceRect frame;
};

TEST(WmfScan, SizeAndFrameFollowHeaderAndMappingRecords) {
  auto red = [](WmfBuilder b) { return b.solidBrush(colorRef(255, 0, 0)).select(0).rectangle(1, 1, 5, 5); };
  const WmfCase cases[] = {
      {"placeable, anisotropic window", sampleWmf(), 200, 100, {0, 0, 1024, 1024}},
      {"placeable in its own units", red(WmfBuilder().placeable(0, 0, 1440, 720, 1440)), 96, 48,
       {0, 0, 72, 36}},
      {"placeable box off the origin", red(WmfBuilder().placeable(100, 50, 1540, 770, 1440)), 96, 48,
       {5, 2.5, 77, 38.5}},
      {"text mode window extent", red(WmfBuilder().windowExt(120, 80)), 120, 80, {0, 0, 120, 80}},
      {"negative window extent", red(WmfBuilder().windowExt(-120, -80)), 120, 80, {0, 0, 120, 80}},
      {"anisotropic with viewport extent",
       red(WmfBuilder().mapMode(8).windowExt(1000, 1000).viewportExt(100, 50)), 100, 50, {0, 0, 100, 50}},
      {"anisotropic window off the origin",
       red(WmfBuilder().mapMode(8).windowOrg(100, 100).windowExt(200, 100)), 200, 100, {0, 0, 1024, 1024}},
      {"isotropic scales like anisotropic",
       red(WmfBuilder().mapMode(7).windowExt(300, 150)), 300, 150, {0, 0, 1024, 1024}},
      {"metric extent in points", red(WmfBuilder().mapMode(3).windowExt(2540, 2540)), 96, 96, {0, 0, 72, 72}},
      {"huge extent scaled to the caps", red(WmfBuilder().windowExt(30000, 30000)), 8192, 8192,
       {0, 0, 30000, 30000}},
      {"mapping after the first drawing is ignored",
       red(WmfBuilder().windowExt(100, 60)).windowExt(500, 500).rectangle(0, 0, 9, 9), 100, 60,
       {0, 0, 100, 60}},
      {"restored state before drawing",
       red(WmfBuilder().windowExt(100, 60).record(0x001E, {}).windowExt(500, 500).record(0x0127, {0xFFFF})),
       100, 60, {0, 0, 100, 60}},
  };
  for (const WmfCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WmfLayout layout = scanMetafile(c.file.bytes());
    EXPECT_FALSE(layout.sizeFromContent);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_NEAR(layout.frame.left, c.frame.left, 1e-3);
    EXPECT_NEAR(layout.frame.top, c.frame.top, 1e-3);
    EXPECT_NEAR(layout.frame.right, c.frame.right, 1e-3);
    EXPECT_NEAR(layout.frame.bottom, c.frame.bottom, 1e-3);
  }
}

TEST(WmfScan, WithoutHeaderOrExtentTheDrawingDecides) {
  const WmfLayout layout =
      scanMetafile(WmfBuilder().solidBrush(colorRef(0, 0, 255)).select(0).rectangle(10, 10, 60, 40).bytes());
  EXPECT_TRUE(layout.sizeFromContent);
  EXPECT_EQ(layout.headerOffset, 0u);
}

TEST(WmfScan, ReportsLengthAndLargestRecord) {
  WmfBuilder wmf = sampleWmf();
  wmf.record(0x0324, std::vector<std::uint16_t>{3, 0, 0, 10, 0, 10, 10});  // POLYGON: 10 words
  Bytes file = wmf.bytes();
  const std::size_t length = file.size();
  file.resize(length + 6, 0x11);
  const WmfLayout layout = scanMetafile(file);
  EXPECT_EQ(layout.length, length);
  EXPECT_EQ(layout.headerOffset, 22u);
  EXPECT_EQ(layout.maxRecordWords, 10u);
}

TEST(WmfFitContent, RoundsUpAndKeepsWithinTheCaps) {
  int w = 0, h = 0;
  fitContentSize(50.2, 30, w, h);
  EXPECT_EQ(w, 51);
  EXPECT_EQ(h, 30);
  fitContentSize(0, 0, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  fitContentSize(1e6, 10, w, h);
  EXPECT_EQ(w, metafileMaxSide);
  EXPECT_GE(h, 1);
  fitContentSize(1e5, 1e5, w, h);
  EXPECT_LE(std::int64_t{w} * h, metafileMaxPixels);
  EXPECT_EQ(w, h);
  expectInvalid([&] { fitContentSize(std::numeric_limits<double>::infinity(), 1, w, h); });
}

TEST(WmfScan, RefusesDamagedFiles) {
  const Bytes good = sampleWmf().bytes();
  const std::size_t header = 22;
  const std::size_t rect = wmfRecordAt(good, header, 7);  // the rectangle record
  auto with = [&](std::function<void(Bytes&)> change) {
    return [good, change] {
      Bytes b = good;
      change(b);
      return b;
    };
  };
  auto plain = [](std::function<void(WmfBuilder&)> add) {
    return [add] {
      WmfBuilder b;
      b.windowExt(100, 100);
      add(b);
      return b.bytes();
    };
  };
  const Damage cases[] = {
      {"empty", [] { return Bytes{}; }},
      {"placeable header only", with([](Bytes& b) { b.resize(22); })},
      {"header cut short", with([](Bytes& b) { b.resize(30); })},
      {"header type 3", with([](Bytes& b) { patch16(b, 22, 3); })},
      {"header size 8 words", with([](Bytes& b) { patch16(b, 24, 8); })},
      {"version 2.0", with([](Bytes& b) { patch16(b, 26, 0x0200); })},
      {"no end record", with([](Bytes& b) { dropLast(b, 6); })},
      {"cut inside the end record", with([](Bytes& b) { dropLast(b, 2); })},
      {"cut inside a record", with([rect](Bytes& b) { b.resize(rect + 8); })},
      {"record size zero", with([rect](Bytes& b) { patch32(b, rect, 0); })},
      {"record size two words", with([rect](Bytes& b) { patch32(b, rect, 2); })},
      {"record size past the end", with([rect](Bytes& b) { patch32(b, rect, 0x8000); })},
      {"record size wraps around", with([rect](Bytes& b) { patch32(b, rect, 0x80000001); })},
      {"rectangle without its corners", with([rect](Bytes& b) { patch32(b, rect, 5); })},
      {"end record of 4 words", with([](Bytes& b) {
         dropLast(b, 6);
         for (int v : {4, 0, 0, 0, 0}) b.push_back(std::uint8_t(v));
         b.push_back(0);
         b.push_back(0);
         b.push_back(0);
       })},
      {"placeable inch zero", with([](Bytes& b) { patch16(b, 14, 0); })},
      {"placeable empty box", with([](Bytes& b) { patch16(b, 10, 0); })},
      {"placeable canvas over the cap",
       [] { return WmfBuilder().placeable(0, 0, 30000, 100, 96).rectangle(0, 0, 9, 9).bytes(); }},
      {"polygon count", plain([](WmfBuilder& b) { b.record(0x0324, std::vector<std::uint16_t>{5, 0, 0, 1, 1}); })},
      {"polyline without count", plain([](WmfBuilder& b) { b.record(0x0325, std::vector<std::uint16_t>{}); })},
      {"polypolygon counts",
       plain([](WmfBuilder& b) { b.record(0x0538, std::vector<std::uint16_t>{2, 3, 300, 0, 0, 1, 1, 2, 2}); })},
      {"text count", plain([](WmfBuilder& b) { b.record(0x0521, std::vector<std::uint16_t>{40, 0x4141, 0, 0}); })},
      {"extended text count",
       plain([](WmfBuilder& b) { b.record(0x0A32, std::vector<std::uint16_t>{0, 0, 9, 0, 0x4141}); })},
      {"clipped text without its rectangle",
       plain([](WmfBuilder& b) { b.record(0x0A32, std::vector<std::uint16_t>{0, 0, 2, 4, 0x4141}); })},
      {"escape data", plain([](WmfBuilder& b) { b.record(0x0626, std::vector<std::uint16_t>{15, 100, 0}); })},
      {"palette entries",
       plain([](WmfBuilder& b) { b.record(0x00F7, std::vector<std::uint16_t>{0x300, 16, 0, 0}); })},
      {"region scans",
       plain([](WmfBuilder& b) {
         b.record(0x06FF, std::vector<std::uint16_t>{0, 6, 0, 0, 40, 2, 4, 0, 0, 9, 9, 2, 0, 9, 0, 9, 2});
       })},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes b = c.make();
    expectInvalid([&] { scanMetafile(b); });
  }
}

// DIBBITBLT: raster operation, source and destination, then a packed DIB.
std::vector<std::uint16_t> dibBitBlt(std::int32_t width, std::int32_t height, std::uint16_t depth,
                                     std::size_t bitsBytes) {
  std::vector<std::uint16_t> r = {0x0020, 0x00CC, 0, 0, std::uint16_t(height), std::uint16_t(width), 0, 0};
  const std::uint32_t header[10] = {40, std::uint32_t(width), std::uint32_t(height), 1u | (std::uint32_t(depth) << 16),
                                    0, 0, 0, 0, 0, 0};
  for (std::uint32_t v : header) {
    r.push_back(std::uint16_t(v & 0xFFFF));
    r.push_back(std::uint16_t(v >> 16));
  }
  r.resize(r.size() + (bitsBytes + 1) / 2, 0x7F7F);
  return r;
}

TEST(WmfScan, ChecksEmbeddedBitmaps) {
  auto with = [](std::vector<std::uint16_t> record) {
    return WmfBuilder().windowExt(10, 10).record(0x0940, std::move(record)).bytes();
  };
  EXPECT_NO_THROW(scanMetafile(with(dibBitBlt(3, 2, 24, 24))));  // rows of 12 bytes
  EXPECT_NO_THROW(scanMetafile(with({0x0020, 0x00CC, 0, 0, 1, 1, 0, 0, 0})));  // no bitmap
  expectInvalid([&] { scanMetafile(with(dibBitBlt(3, 2, 24, 20))); });
  expectInvalid([&] { scanMetafile(with(dibBitBlt(40000, 40000, 24, 24))); });
  expectInvalid([&] { scanMetafile(with(dibBitBlt(3, 0, 24, 24))); });
  expectInvalid([&] { scanMetafile(with(dibBitBlt(3, 2, 3, 24))); });
}

TEST(WmfScan, RefusesMoreRecordsThanTheCap) {
  WmfBuilder many;
  for (std::uint32_t i = 0; i < metafileMaxRecords; ++i) many.record(0x001E, std::vector<std::uint16_t>{});
  expectInvalid([&] { scanMetafile(many.bytes()); });
}

}  // namespace
