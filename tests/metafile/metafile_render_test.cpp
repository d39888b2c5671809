#include "metafile/metafile.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "metafile_fixtures.h"
#include "metafile/draw.h"
#include "metafile/svg.h"
#include "tests/support/qt_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);

struct Spot {
  int x;
  int y;
  QRgb colour;
};

void expectSpots(const QImage& image, std::initializer_list<Spot> spots) {
  for (const Spot& s : spots) {
    SCOPED_TRACE(testing::Message() << "pixel (" << s.x << ", " << s.y << ")");
    ASSERT_TRUE(image.rect().contains(s.x, s.y));
    EXPECT_EQ(QColor(image.pixel(s.x, s.y)).name().toStdString(), QColor(s.colour).name().toStdString());
  }
}

void expectInvalid(const Bytes& file, QImage (*render)(const QByteArray&)) {
  try {
    render(qbytes(file));
    ADD_FAILURE() << "accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "Metafile is not valid");
  }
}

// Everything written to fd 1 and 2 while `run` runs.
std::string capturedOutput(const std::function<void()>& run) {
  char path[] = "/tmp/ovalface-metafile-XXXXXX";
  const int file = mkstemp(path);
  const int savedOut = dup(1), savedErr = dup(2);
  std::fflush(nullptr);
  dup2(file, 1);
  dup2(file, 2);
  run();
  std::fflush(nullptr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::string text;
  char buffer[256];
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  close(file);
  unlink(path);
  return text;
}

// ---------------------------------------------------------------------------
// Enhanced metafiles

TEST(EnhancedMetafile, DrawsShapesWhereTheyAreOnWhite) {
  const QImage image = renderEnhancedMetafile(qbytes(sampleEmf().bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  EXPECT_FALSE(image.hasAlphaChannel());
  expectSpots(image, {{35, 35, kRed}, {12, 12, kRed}, {58, 58, kRed}, {140, 50, kBlue},
                      {5, 5, kWhite}, {80, 40, kWhite}, {195, 50, kWhite}, {140, 15, kWhite},
                      {199, 99, kWhite}});
  // The converter draws pens one pixel wide, anti-aliased across two rows.
  const QColor line(image.pixel(100, 90));
  EXPECT_EQ(line.green(), 255);
  EXPECT_GT(line.green() - line.red(), 60);
  EXPECT_GT(line.green() - line.blue(), 60);
}

TEST(EnhancedMetafile, FrameMarginShiftsTheDrawing) {
  const Bytes file = sampleEmf()
                         .bounds(0, 0, 179, 89)
                         .frame(-EmfBuilder::frameUnits(10), -EmfBuilder::frameUnits(5),
                                EmfBuilder::frameUnits(190), EmfBuilder::frameUnits(95))
                         .bytes();
  const QImage image = renderEnhancedMetafile(qbytes(file));
  ASSERT_EQ(image.size(), QSize(200, 100));
  expectSpots(image, {{45, 40, kRed}, {22, 17, kRed}, {15, 40, kWhite}, {45, 12, kWhite}, {150, 55, kBlue}});
}

TEST(EnhancedMetafile, DrawingAwayFromTheOrigin) {
  EmfBuilder emf;
  emf.bounds(50, 40, 249, 139)
      .frame(EmfBuilder::frameUnits(50), EmfBuilder::frameUnits(40), EmfBuilder::frameUnits(250),
             EmfBuilder::frameUnits(140))
      .solidBrush(1, colorRef(255, 0, 0))
      .select(1)
      .rectangle(60, 50, 110, 100);
  const QImage image = renderEnhancedMetafile(qbytes(emf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  expectSpots(image, {{35, 35, kRed}, {5, 5, kWhite}, {80, 35, kWhite}});
}

TEST(EnhancedMetafile, WithoutFrameTheBoundsGiveTheSize) {
  const QImage image = renderEnhancedMetafile(qbytes(sampleEmf().bounds(0, 0, 149, 79).frame(0, 0, 0, 0).bytes()));
  EXPECT_EQ(image.size(), QSize(150, 80));
  expectSpots(image, {{35, 35, kRed}, {5, 5, kWhite}});
}

// The converter copies text into the SVG as it is: text can close its element
// and add an <image> naming a file. That link must never reach Qt SVG.
TEST(EnhancedMetafile, TextCannotPullInAnOutsidePicture) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath("red.png");
  QImage red(200, 100, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(picture));
  const std::string text = "]]></text><image xlink:href=\"" + picture.toStdString() +
                           "\" x=\"0\" y=\"0\" width=\"200\" height=\"100\"/><text><![CDATA[";
  const QImage image = renderEnhancedMetafile(qbytes(EmfBuilder().text(10, 50, text).bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  expectSpots(image, {{100, 50, kWhite}, {5, 5, kWhite}, {190, 90, kWhite}});
}

TEST(EnhancedMetafile, DamagedFilesAreNotValid) {
  const Bytes good = sampleEmf().bytes();
  Bytes badSignature = good;
  badSignature[41] = 'X';
  Bytes cut = good;
  cut.resize(good.size() / 2);
  expectInvalid(badSignature, renderEnhancedMetafile);
  expectInvalid(cut, renderEnhancedMetafile);
  expectInvalid(sampleEmf().bounds(0, 0, -1, -1).frame(0, 0, 0, 0).bytes(), renderEnhancedMetafile);
  expectInvalid(WmfBuilder().windowExt(10, 10).rectangle(0, 0, 5, 5).bytes(), renderEnhancedMetafile);
}

// ---------------------------------------------------------------------------
// Metafiles

struct WmfCase {
  const char* name;
  WmfBuilder file;
  QSize size;
  std::vector<Spot> spots;
};

WmfBuilder withRedRectangle(WmfBuilder b, int l, int t, int r, int bottom) {
  return b.solidBrush(colorRef(255, 0, 0)).nullPen().select(0).select(1).rectangle(l, t, r, bottom);
}

// The scanner's idea of the player's mapping, held against the player's drawing.
TEST(Metafile, ShapesLandWhereTheMappingPutsThem) {
  const WmfCase cases[] = {
      {"placeable, anisotropic window",
       withRedRectangle(WmfBuilder().placeable(0, 0, 2000, 1000, 960).mapMode(8).windowExt(2000, 1000), 100,
                        100, 600, 600),
       {200, 100},
       {{35, 35, kRed}, {12, 12, kRed}, {5, 5, kWhite}, {65, 35, kWhite}, {150, 80, kWhite}}},
      {"placeable in its own units",
       withRedRectangle(WmfBuilder().placeable(0, 0, 1440, 720, 1440), 360, 180, 1080, 540),
       {96, 48},
       {{48, 24, kRed}, {10, 5, kWhite}, {90, 40, kWhite}}},
      {"placeable box off the origin",
       withRedRectangle(WmfBuilder().placeable(100, 50, 1540, 770, 1440), 460, 230, 1180, 590),
       {96, 48},
       {{48, 24, kRed}, {10, 5, kWhite}, {90, 40, kWhite}}},
      {"text mode window extent", withRedRectangle(WmfBuilder().windowExt(120, 80), 20, 20, 100, 60),
       {120, 80},
       {{60, 40, kRed}, {10, 10, kWhite}, {110, 70, kWhite}}},
      {"negative window extent", withRedRectangle(WmfBuilder().windowExt(-120, -80), -100, -60, -20, -20),
       {120, 80},
       {{60, 40, kRed}, {10, 10, kWhite}, {110, 70, kWhite}}},
      {"anisotropic with viewport extent",
       withRedRectangle(WmfBuilder().mapMode(8).windowExt(1000, 1000).viewportExt(100, 50), 0, 0, 500, 500),
       {100, 50},
       {{25, 12, kRed}, {75, 37, kWhite}}},
      {"anisotropic window off the origin",
       withRedRectangle(WmfBuilder().mapMode(8).windowOrg(100, 100).windowExt(200, 100), 150, 120, 250, 180),
       {200, 100},
       {{100, 50, kRed}, {20, 10, kWhite}, {180, 90, kWhite}}},
      {"metric units", withRedRectangle(WmfBuilder().mapMode(3).windowExt(2540, 2540), 635, 635, 1905, 1905),
       {96, 96},
       {{48, 48, kRed}, {10, 10, kWhite}, {85, 85, kWhite}}},
  };
  for (const WmfCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = renderMetafile(qbytes(c.file.bytes()));
    ASSERT_EQ(image.size(), c.size);
    EXPECT_FALSE(image.hasAlphaChannel());
    for (const Spot& s : c.spots) expectSpots(image, {s});
  }
}

TEST(Metafile, DrawsEllipsesAndPenLines) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).mapMode(8).windowExt(200, 100);
  wmf.solidBrush(colorRef(0, 0, 255)).nullPen().select(0).select(1).ellipse(100, 20, 180, 80);
  wmf.pen(6, colorRef(0, 255, 0)).select(2).moveTo(10, 90).lineTo(190, 90);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  expectSpots(image, {{140, 50, kBlue}, {100, 90, qRgb(0, 255, 0)}, {140, 10, kWhite}, {50, 50, kWhite}});
}

// A 200 x 100 canvas, one logical unit per pixel.
WmfBuilder pixelCanvas() {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).mapMode(8).windowExt(200, 100);
  return wmf;
}

TEST(Metafile, ThickPensCoverTheirWidthWithRoundEnds) {
  WmfBuilder wmf = pixelCanvas();
  wmf.pen(20, colorRef(0, 0, 255)).select(0).moveTo(40, 50).lineTo(160, 50);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  expectSpots(image, {{100, 50, kBlue}, {100, 42, kBlue}, {100, 58, kBlue}, {100, 37, kWhite},
                      {100, 63, kWhite}, {34, 50, kBlue}, {166, 50, kBlue}, {30, 40, kWhite},
                      {175, 50, kWhite}});
}

// A quarter pie from the radial at 3 o'clock to the one at 12, drawn the
// default way round (counterclockwise on the page).
TEST(Metafile, PieRunsCounterclockwiseFromFirstToSecondRadial) {
  WmfBuilder wmf = pixelCanvas();
  wmf.solidBrush(colorRef(255, 0, 0)).nullPen().select(0).select(1).pie(50, 0, 150, 100, 150, 50, 100, 0);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  expectSpots(image, {{120, 30, kRed}, {80, 30, kWhite}, {80, 70, kWhite}, {120, 70, kWhite}});
}

// Shapes far larger than the canvas: the drawing layer visits every pixel of
// what it draws, so without clipping these would run out of time.
TEST(Metafile, ShapesFarBeyondTheCanvasAreClipped) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 10, 10, 1).mapMode(8).windowExt(10, 10);  // 960 x 960, 96 px per unit
  wmf.solidBrush(colorRef(255, 0, 0)).pen(1, colorRef(0, 0, 255)).select(0).select(1);
  wmf.rectangle(-30000, -30000, 30000, 5).ellipse(-30000, 5, 30000, 30000);
  wmf.moveTo(-30000, -30000).lineTo(30000, 30000);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  ASSERT_EQ(image.size(), QSize(960, 960));
  expectSpots(image, {{10, 300, kRed}, {900, 400, kRed}, {900, 700, kRed}, {100, 800, kRed},
                      {500, 500, kBlue}});
}

// STRETCHDIB of a 4 x 4 picture in 2 x 2 blocks: red green over blue white.
// Blocks keep the quadrant centres exact whatever the scaling blends.
WmfBuilder& stretchDib(WmfBuilder& wmf, int x, int y, int width, int height) {
  std::vector<std::uint16_t> r = {0x0020, 0x00CC, 0, 4, 4, 0, 0, std::uint16_t(height), std::uint16_t(width),
                                  std::uint16_t(y), std::uint16_t(x)};
  const std::uint32_t header[10] = {40, 4, 4, 1u | (24u << 16), 0, 48, 0, 0, 0, 0};
  for (std::uint32_t v : header) {
    r.push_back(std::uint16_t(v & 0xFFFF));
    r.push_back(std::uint16_t(v >> 16));
  }
  // Rows of 12 bytes, blue-green-red, bottom row first.
  const std::uint8_t blue[3] = {255, 0, 0}, white[3] = {255, 255, 255}, red[3] = {0, 0, 255},
                     green[3] = {0, 255, 0};
  std::vector<std::uint8_t> bits;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      const std::uint8_t* c = row < 2 ? (column < 2 ? blue : white) : (column < 2 ? red : green);
      bits.insert(bits.end(), c, c + 3);
    }
  }
  for (std::size_t i = 0; i < bits.size(); i += 2) r.push_back(std::uint16_t(bits[i] | (bits[i + 1] << 8)));
  return wmf.record(0x0F43, r);
}

TEST(Metafile, BitmapsAreStretchedOntoTheirBox) {
  WmfBuilder wmf = pixelCanvas();
  stretchDib(wmf, 20, 10, 80, 60);
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  expectSpots(image, {{40, 25, kRed}, {80, 25, qRgb(0, 255, 0)}, {40, 55, kBlue}, {80, 55, kWhite},
                      {10, 5, kWhite}, {150, 50, kWhite}});
}

TEST(Metafile, BitmapFarLargerThanTheCanvasShowsItsVisiblePart) {
  WmfBuilder huge = pixelCanvas();
  stretchDib(huge, 0, 0, 20000, 10000);  // each bitmap pixel is 5000 x 2500
  expectSpots(renderMetafile(qbytes(huge.bytes())), {{0, 0, kRed}, {100, 50, kRed}, {199, 99, kRed}});

  // Each bitmap pixel 100 x 50; the canvas sees the middle 2 x 2 pixels.
  WmfBuilder middle = pixelCanvas();
  stretchDib(middle, -100, -50, 400, 200);
  expectSpots(renderMetafile(qbytes(middle.bytes())),
              {{50, 25, kRed}, {150, 25, qRgb(0, 255, 0)}, {50, 75, kBlue}, {150, 75, kWhite}});
}

TEST(Metafile, WithoutAnySizeTheDrawingDecides) {
  const QImage image =
      renderMetafile(qbytes(withRedRectangle(WmfBuilder(), 10, 10, 60, 40).bytes()));
  EXPECT_GE(image.width(), 50);
  EXPECT_LE(image.width(), 53);
  EXPECT_GE(image.height(), 30);
  EXPECT_LE(image.height(), 33);
  expectSpots(image, {{image.width() / 2, image.height() / 2, kRed}});
}

TEST(Metafile, TextIsDrawnWithTheDefaultFont) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).mapMode(8).windowExt(200, 100);
  // CREATEFONTINDIRECT: height 60, bold, face "Arial"; then TEXTOUT "HH" at (20, 10).
  wmf.record(0x02FB, std::vector<std::uint16_t>{0xFFC4, 0, 0, 0, 700, 0, 0, 0, 0x7241, 0x6169, 0x006C});
  wmf.select(0).record(0x0521, std::vector<std::uint16_t>{2, 0x4848, 10, 20});
  const QImage image = renderMetafile(qbytes(wmf.bytes()));
  ASSERT_EQ(image.size(), QSize(200, 100));
  if (defaultFontFile().empty()) GTEST_SKIP() << "no font installed";
  int dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  }
  EXPECT_GT(dark, 50);
}

TEST(Metafile, FilesTheLibraryRefusesAreNotValid) {
  // Map mode 9 does not exist; the player stops at it.
  expectInvalid(withRedRectangle(WmfBuilder().mapMode(9).windowExt(10, 10), 0, 0, 5, 5).bytes(), renderMetafile);
  // An anisotropic window of zero width.
  expectInvalid(withRedRectangle(WmfBuilder().mapMode(8).windowExt(0, 10), 0, 0, 5, 5).bytes(), renderMetafile);
  expectInvalid(sampleEmf().bytes(), renderMetafile);
}

// ---------------------------------------------------------------------------
// Robustness: damaged files either draw or give the message, quietly.

void corruptAndRender(const Bytes& good, std::size_t keepHeader, QImage (*render)(const QByteArray&),
                      std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int round = 0; round < 60; ++round) {
    Bytes file = good;
    const int flips = 1 + int(random() % 4);
    for (int i = 0; i < flips; ++i) {
      const std::size_t at = keepHeader + random() % (file.size() - keepHeader);
      file[at] = static_cast<std::uint8_t>(random());
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    try {
      const QImage image = render(qbytes(file));
      EXPECT_FALSE(image.isNull());
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "Metafile is not valid");
    }
  }
}

TEST(MetafileRobustness, DamagedBytesDrawOrGiveTheMessageAndPrintNothing) {
  WmfBuilder wmf;
  wmf.placeable(0, 0, 200, 100, 96).mapMode(8).windowExt(200, 100);
  wmf.solidBrush(colorRef(0, 0, 255)).pen(3, colorRef(0, 255, 0)).select(0).select(1);
  wmf.ellipse(100, 20, 180, 80).rectangle(10, 10, 60, 60).moveTo(0, 0).lineTo(190, 90);
  wmf.record(0x0324, std::vector<std::uint16_t>{3, 10, 10, 50, 90, 90, 10});
  const std::string printed = capturedOutput([&] {
    corruptAndRender(sampleEmf().bytes(), 0, renderEnhancedMetafile, 1);
    corruptAndRender(sampleEmf().bytes(), EmfBuilder::kHeaderSize, renderEnhancedMetafile, 2);
    corruptAndRender(wmf.bytes(), 0, renderMetafile, 3);
    corruptAndRender(wmf.bytes(), 40, renderMetafile, 4);
  });
  EXPECT_EQ(printed, "");
}

TEST(MetafileRobustness, RefusedFilesPrintNothing) {
  const std::string printed = capturedOutput([] {
    expectInvalid(withRedRectangle(WmfBuilder().mapMode(9).windowExt(10, 10), 0, 0, 5, 5).bytes(),
                  renderMetafile);
    expectInvalid(Bytes(40, 0x20), renderEnhancedMetafile);
    expectInvalid(Bytes(40, 0x20), renderMetafile);
  });
  EXPECT_EQ(printed, "");
}

// ---------------------------------------------------------------------------
// SVG handed to Qt SVG

TEST(SvgSanitizer, KeepsDrawingAndDropsOutsideReferences) {
  const QByteArray svg =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE svg [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>\n"
      "<?xml-stylesheet href=\"file:///tmp/style.css\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"20\" height=\"10\">"
      "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\" fill=\"#FF0000\"/>"
      "<image xlink:href=\"/etc/passwd\" width=\"5\" height=\"5\"><title>inside</title></image>"
      "<image href=\"file:///etc/hosts\" width=\"5\" height=\"5\"/>"
      "<image xlink:href=\"data:image/png;base64,AAAA\" width=\"5\" height=\"5\"/>"
      "<use xlink:href=\"#shape\"/>"
      "<a xlink:href=\"http://example.com/\"><text><![CDATA[a ]]]]><![CDATA[> b]]></text></a>"
      "<!-- comment -->"
      "</svg>";
  const QByteArray clean = sanitizeSvg(svg);
  EXPECT_TRUE(clean.contains("<rect"));
  EXPECT_TRUE(clean.contains("data:image/png;base64,AAAA"));
  EXPECT_TRUE(clean.contains("#shape"));
  EXPECT_TRUE(clean.contains("<text>"));
  EXPECT_TRUE(clean.contains("<a>") || clean.contains("<a/>") || clean.contains("<a "));
  for (const char* gone : {"passwd", "hosts", "DOCTYPE", "ENTITY", "stylesheet", "example.com", "inside",
                           "comment"}) {
    EXPECT_FALSE(clean.contains(gone)) << gone;
  }
}

TEST(SvgSanitizer, KeepsWhatCameBeforeAnError) {
  const QByteArray clean = sanitizeSvg("<svg width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\"/><g><oops");
  EXPECT_TRUE(clean.contains("<rect"));
  EXPECT_TRUE(clean.contains("</svg>"));
  EXPECT_TRUE(sanitizeSvg("not xml at all").isEmpty());
  EXPECT_TRUE(sanitizeSvg("").isEmpty());
}

TEST(SvgSanitizer, RefusesMoreElementsThanAllowed) {
  const QByteArray svg = "<svg><rect/><rect/></svg>";
  EXPECT_FALSE(sanitizeSvg(svg, 3).isEmpty());
  EXPECT_TRUE(sanitizeSvg(svg, 2).isEmpty());
}

TEST(SvgSanitizer, CanLeaveTextOut) {
  const QByteArray svg = "<svg><rect/><text>a<tspan>b</tspan></text><rect/></svg>";
  EXPECT_TRUE(sanitizeSvg(svg).contains("<text>"));
  const QByteArray shapes = sanitizeSvg(svg, INT_MAX, false);
  EXPECT_FALSE(shapes.contains("text"));
  EXPECT_FALSE(shapes.contains("span"));
  EXPECT_EQ(shapes.count("<rect/>"), 2);
}

TEST(SvgSanitizer, DropsCharactersXmlForbids) {
  const QByteArray clean = sanitizeSvg("<svg><text>a\x01" "b\x1F" "c</text></svg>");
  EXPECT_TRUE(clean.contains("abc"));
}

TEST(SvgRender, DrawsOnWhiteAtTheGivenPlaceAndPrintsNoWarnings) {
  QImage image;
  const std::string printed = capturedOutput([&] {
    image = renderSvgOnWhite(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
        "<rect width=\"10\" height=\"10\" fill=\"url(#missing)\" stroke=\"none\"/>"
        "<rect x=\"2\" y=\"2\" width=\"4\" height=\"4\" fill=\"#0000FF\" bogus-property=\"1\"/></svg>",
        QSize(30, 20), QPointF(10, 5));
  });
  EXPECT_EQ(printed, "");
  ASSERT_EQ(image.size(), QSize(30, 20));
  expectSpots(image, {{14, 9, kBlue}, {2, 2, kWhite}, {25, 15, kWhite}});
}

}  // namespace
