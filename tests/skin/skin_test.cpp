#include "skin/skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/bmp.h"
#include "tests/support/support.h"

namespace {

struct Rgb {
  int r, g, b;
};

// A figure as printed: its value and half a unit of its last decimal.
struct Figure {
  const char* text;
  double value() const { return std::stod(text); }
  double tolerance() const {
    const std::string s = text;
    const auto dot = s.find('.');
    const int decimals = dot == std::string::npos ? 0 : int(s.size() - dot - 1);
    return 0.5 * std::pow(10.0, -decimals) + 1e-9;
  }
};

void expectFigure(double computed, Figure expected, const char* what) {
  EXPECT_NEAR(computed, expected.value(), expected.tolerance()) << what << " shown as " << expected.text;
}

struct TableRow {
  Rgb px;
  Figure h, s, v;
  bool hsvSkin;
  Figure cr, cb;
  bool crcbSkin;
};

const TableRow kTable[] = {
    {{200, 150, 120}, {"0.3803"}, {"0.4"}, {"0.7843"}, true, {"155.43"}, {"104.40"}, true},
    {{90, 60, 50}, {"0.2426"}, {"0.4444"}, {"0.3529"}, true, {"143.81"}, {"117.87"}, true},
    {{200, 100, 100}, {"0"}, {"0.5"}, {"0.7843"}, true, {"178.0"}, {"111.0"}, false},
    {{240, 60, 60}, {"0"}, {"0.75"}, {"0.9412"}, false, {"218.0"}, {"97.52"}, false},
    {{120, 150, 200}, {"3.8085"}, {"0.4"}, {"0.7843"}, false, {"108.95"}, {"157.92"}, false},
    {{128, 128, 128}, {"0"}, {"0"}, {"0.502"}, false, {"128.0"}, {"127.87"}, false},
    {{255, 255, 255}, {"0"}, {"0"}, {"1.0"}, false, {"128.0"}, {"127.75"}, false},
    {{89, 60, 50}, {"0.2494"}, {"0.4382"}, {"0.3490"}, false, {"143.31"}, {"118.04"}, true},
    {{200, 120, 130}, {"6.1682"}, {"0.4"}, {"0.7843"}, false, {"167.19"}, {"119.36"}, true},
    {{100, 37, 30}, {"0.0909"}, {"0.70"}, {"0.3922"}, false, {"160.07"}, {"113.82"}, true},
};

std::string name(Rgb c) {
  std::ostringstream text;
  text << '(' << c.r << ", " << c.g << ", " << c.b << ')';
  return text.str();
}

TEST(SkinRules, QuantitiesAndVerdictsOfReferenceColours) {
  for (const TableRow& row : kTable) {
    SCOPED_TRACE(name(row.px));
    const auto [r, g, b] = row.px;
    const HsvQuantities hsv = hsvOf(r, g, b);
    expectFigure(hsv.h, row.h, "H");
    expectFigure(hsv.s, row.s, "S");
    expectFigure(hsv.v, row.v, "V");
    const CrCbQuantities crcb = crcbOf(r, g, b);
    expectFigure(crcb.cr, row.cr, "Cr");
    expectFigure(crcb.cb, row.cb, "Cb");
    EXPECT_EQ(isSkinHsvReference(r, g, b), row.hsvSkin);
    EXPECT_EQ(isSkinHsv(r, g, b), row.hsvSkin);
    EXPECT_EQ(isSkinCrCbReference(r, g, b), row.crcbSkin);
    EXPECT_EQ(isSkinCrCb(r, g, b), row.crcbSkin);
  }
}

TEST(SkinRules, HueAboveGreenUsesTheTruncatedPi) {
  // Swapping green and blue keeps theta; blue above green then gives
  // 2 x 3.1415926 - theta, one float step below what full-precision pi gives.
  EXPECT_EQ(hsvOf(200, 3, 0).h, 0x1.acdc68p-7f);
  EXPECT_EQ(hsvOf(200, 0, 3).h, 0x1.914946p+2f);  // 6.2831852 - theta
  EXPECT_EQ(hsvOf(200, 0, 26).h, 0x1.8a745cp+2f);
  // Green equal to blue: the arc cosine's argument is exactly 1 or -1.
  EXPECT_EQ(hsvOf(200, 10, 10).h, 0.0f);
  EXPECT_EQ(hsvOf(10, 200, 200).h, static_cast<float>(std::acos(-1.0)));
}

// The value bound 0.35 falls between maxima 89 and 90, whatever channel holds it.
TEST(SkinRules, ValueBoundLiesBetweenMaxima89And90) {
  for (int m = 0; m < 256; ++m) {
    SCOPED_TRACE(m);
    for (const Rgb c : {Rgb{m, 0, 0}, Rgb{0, m, 0}, Rgb{0, 0, m}}) {
      const float v = hsvOf(c.r, c.g, c.b).v;
      EXPECT_EQ(v >= 0.35, m >= 90);
      EXPECT_LE(v, 1.0);
    }
  }
  // A skin colour scaled down until its maximum is 89 fails on value alone.
  EXPECT_TRUE(isSkinHsvReference(90, 63, 54));
  EXPECT_FALSE(isSkinHsvReference(89, 62, 53));
  EXPECT_GE(hsvOf(89, 62, 53).s, 0.23);
  EXPECT_LE(hsvOf(89, 62, 53).h, 1.388);
}

// The fast rules must agree with the plain ones on every colour; the hue must
// be a number for every colour (an arc cosine argument pushed past +-1 by
// rounding would make it NaN).
TEST(SkinRules, FastHsvAgreesWithPlainRuleOnEveryColour) {
  long mismatches = 0, accepted = 0, badHue = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const HsvQuantities q = hsvOf(r, g, b);
        if (!(q.h >= 0 && q.h <= 6.2831852f)) ++badHue;
        const bool plain = isSkinHsvReference(r, g, b);
        accepted += plain;
        mismatches += plain != isSkinHsv(r, g, b);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(badHue, 0);
  EXPECT_GT(accepted, 0);
}

TEST(SkinRules, FastCrCbAgreesWithPlainRuleOnEveryColour) {
  long mismatches = 0, accepted = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const bool plain = isSkinCrCbReference(r, g, b);
        accepted += plain;
        mismatches += plain != isSkinCrCb(r, g, b);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(accepted, 0);
}

// Colours whose Cr or Cb is exactly a bound in decimal arithmetic: the float
// component rounds to the bound itself and the inclusive test accepts it; one
// step further out is refused. (The fast rule hands exactly these to the plain
// arithmetic.)
TEST(SkinRules, CrCbBoundsAreInclusive) {
  struct Case {
    const char* what;
    Rgb onBound, beyond;
    bool crOnBound;
    float bound;
  };
  const Case cases[] = {
      {"Cr 133", {10, 0, 0}, {9, 0, 0}, true, 133},
      {"Cr 173", {90, 0, 0}, {91, 0, 0}, true, 173},
      {"Cb 77", {236, 163, 86}, {236, 163, 85}, false, 77},
      {"Cb 127", {72, 1, 23}, {72, 1, 24}, false, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CrCbQuantities q = crcbOf(c.onBound.r, c.onBound.g, c.onBound.b);
    EXPECT_EQ(c.crOnBound ? q.cr : q.cb, c.bound);
    EXPECT_TRUE(isSkinCrCbReference(c.onBound.r, c.onBound.g, c.onBound.b));
    EXPECT_TRUE(isSkinCrCb(c.onBound.r, c.onBound.g, c.onBound.b));
    EXPECT_FALSE(isSkinCrCbReference(c.beyond.r, c.beyond.g, c.beyond.b));
    EXPECT_FALSE(isSkinCrCb(c.beyond.r, c.beyond.g, c.beyond.b));
  }
}

// ---- the shared frame -------------------------------------------------------

// Picture letters: s skin for both rules, h HSV only, c CrCb only, n neither,
// w white, k black.
TColor colourOf(char letter) {
  switch (letter) {
    case 's': return rgb(200, 150, 120);
    case 'h': return rgb(200, 100, 100);
    case 'c': return rgb(200, 120, 130);
    case 'n': return rgb(120, 150, 200);
    case 'w': return clWhite;
    case 'k': return clBlack;
  }
  ADD_FAILURE() << "unknown letter " << letter;
  return clBlack;
}

Bitmap fromArt(const std::vector<std::string>& art, int bitsPerPixel = 24) {
  const int height = int(art.size());
  const int width = art.empty() ? 0 : int(art[0].size());
  Bitmap image(width, height, clBlack, bitsPerPixel);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, colourOf(art[y][x]));
  }
  return image;
}

// What a detector must give: accepted letters keep their colour, the rest is white.
Bitmap expectedFromArt(const std::vector<std::string>& art, const std::string& accepted,
                       int bitsPerPixel = 24) {
  std::vector<std::string> kept = art;
  for (std::string& row : kept) {
    for (char& letter : row) {
      if (accepted.find(letter) == std::string::npos) letter = 'w';
    }
  }
  return fromArt(kept, bitsPerPixel);
}

struct Detector {
  const char* name;
  Bitmap (*run)(const Bitmap&);
  const char* accepts;  // letters it keeps
};

const Detector kDetectors[] = {
    {"HSV", detectSkinHsv, "sh"},
    {"HSV reference", detectSkinHsvReference, "sh"},
    {"CrCb", detectSkinCrCb, "sc"},
    {"CrCb reference", detectSkinCrCbReference, "sc"},
};

struct Picture {
  const char* name;
  std::vector<std::string> art;
};

const Picture kPictures[] = {
    {"empty", {}},
    {"one skin pixel", {"s"}},
    {"one other pixel", {"n"}},
    // Wider than tall and taller than wide, with a different letter in the
    // last column and the last row, so swapped or short loops show.
    {"wide", {"snhcwks", "kwsnhcc", "hcnswkh"}},
    {"tall", {"snh", "cws", "khn", "scw", "nnh", "wks", "hcc"}},
    {"single row", {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnns"}},
    {"single column", {"n", "n", "n", "h", "c"}},
};

TEST(SkinFrame, KeepsAcceptedPixelsOnWhite) {
  for (const Detector& detector : kDetectors) {
    for (const Picture& picture : kPictures) {
      SCOPED_TRACE(std::string(detector.name) + ", " + picture.name);
      EXPECT_EQ(detector.run(fromArt(picture.art)), expectedFromArt(picture.art, detector.accepts));
    }
  }
}

TEST(SkinFrame, PictureWithoutSkinBecomesAllWhiteOfTheSameSize) {
  const Bitmap src = fromArt({"nwkn", "knnw", "wwkk"});
  for (const Detector& detector : kDetectors) {
    SCOPED_TRACE(detector.name);
    EXPECT_EQ(detector.run(src), Bitmap(4, 3, clWhite));
  }
}

TEST(SkinFrame, LeavesTheSourceUntouched) {
  const Bitmap src = fromArt({"snhcwks", "kwsnhcc", "hcnswkh"});
  Bitmap working = src;
  for (const Detector& detector : kDetectors) {
    SCOPED_TRACE(detector.name);
    detector.run(working);
    EXPECT_EQ(working, src);
  }
}

// Palette and 16-bit pictures hold 24-bit pixels once loaded; they are
// classified by the colours their pixels show and keep their bit depth.
TEST(SkinFrame, ClassifiesPaletteAnd16BitPicturesByTheirColours) {
  const std::vector<std::string> art = {"snhc", "cwks", "nnhs"};
  for (const int bits : {1, 4, 8, 16, 32}) {
    for (const Detector& detector : kDetectors) {
      SCOPED_TRACE(std::string(detector.name) + ", " + std::to_string(bits) + " bits");
      EXPECT_EQ(detector.run(fromArt(art, bits)), expectedFromArt(art, detector.accepts, bits));
    }
  }
}

void putU16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// An uncompressed bottom-up 8-bit file whose palette holds the art's letters.
std::vector<std::uint8_t> paletteBmpFile(const std::vector<std::string>& art) {
  const std::string letters = "snhcwk";
  const int width = int(art[0].size()), height = int(art.size());
  const int stride = (width + 3) / 4 * 4;
  const std::uint32_t paletteBytes = std::uint32_t(letters.size()) * 4;
  const std::uint32_t offset = 14 + 40 + paletteBytes;
  const std::uint32_t imageBytes = std::uint32_t(stride * height);

  std::vector<std::uint8_t> file = {'B', 'M'};
  putU32(file, offset + imageBytes);
  putU32(file, 0);
  putU32(file, offset);
  putU32(file, 40);
  putU32(file, std::uint32_t(width));
  putU32(file, std::uint32_t(height));
  putU16(file, 1);  // planes
  putU16(file, 8);  // bits per pixel
  putU32(file, 0);  // uncompressed
  putU32(file, imageBytes);
  putU32(file, 2835);
  putU32(file, 2835);
  putU32(file, std::uint32_t(letters.size()));  // colours used
  putU32(file, 0);
  for (const char letter : letters) {
    const TColor c = colourOf(letter);
    file.insert(file.end(), {blueOf(c), greenOf(c), redOf(c), 0});
  }
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < stride; ++x) {
      file.push_back(x < width ? std::uint8_t(letters.find(art[y][x])) : 0);
    }
  }
  return file;
}

TEST(SkinFrame, ClassifiesADecoded8BitFileByItsColours) {
  const std::vector<std::string> art = {"snhcw", "kcsnh", "hhcsk"};
  const Bitmap src = decodeBmp(paletteBmpFile(art));
  ASSERT_EQ(src.bitsPerPixel(), 8);
  ASSERT_EQ(src, fromArt(art, 8));
  for (const Detector& detector : kDetectors) {
    SCOPED_TRACE(detector.name);
    EXPECT_EQ(detector.run(src), expectedFromArt(art, detector.accepts, 8));
  }
}

// Random pictures of awkward sizes, half their pixels drawn near the skin
// region so both verdicts and the bounds' neighbourhoods occur often.
Bitmap randomPicture(std::mt19937& rng, int width, int height) {
  Bitmap image(width, height);
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (coin(rng)) {
        image.setPixel(x, y, rgb(byte(rng), byte(rng), byte(rng)));
        continue;
      }
      const int r = std::uniform_int_distribution<int>(80, 255)(rng);
      const int g = std::uniform_int_distribution<int>(r / 3, r)(rng);
      const int b = std::uniform_int_distribution<int>(g / 3, g + 10)(rng);
      image.setPixel(x, y, rgb(r, g, std::min(b, 255)));
    }
  }
  return image;
}

TEST(SkinFrame, FastDetectorsMatchTheStepByStepFrame) {
  std::mt19937 rng(20240611);
  const std::pair<int, int> sizes[] = {{0, 0}, {1, 1}, {7, 3}, {3, 7}, {33, 17}, {64, 1}, {1, 64}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Bitmap src = randomPicture(rng, width, height);
    const Bitmap hsv = detectSkinHsvReference(src), crcb = detectSkinCrCbReference(src);
    EXPECT_EQ(detectSkinHsv(src), hsv);
    EXPECT_EQ(detectSkinCrCb(src), crcb);
    // Row bands: more threads than rows, and bands of uneven size.
    for (int threads : {1, 2, 3, 7}) {
      EXPECT_EQ(detectSkinHsv(src, threads), hsv) << threads << " threads";
      EXPECT_EQ(detectSkinCrCb(src, threads), crcb) << threads << " threads";
    }
  }
}

Bitmap sampleAstronaut() {
  return decodeBmp(readFile(OVALFACE_SOURCE_DIR "/samples/astronaut_512x512.bmp"));
}

TEST(SkinFrame, FastDetectorsMatchTheStepByStepFrameOnAPhoto) {
  const Bitmap photo = sampleAstronaut();
  ASSERT_FALSE(photo.empty());
  const Bitmap white(photo.width(), photo.height(), clWhite, photo.bitsPerPixel());
  const Bitmap hsv = detectSkinHsv(photo);
  EXPECT_EQ(hsv, detectSkinHsvReference(photo));
  EXPECT_EQ(detectSkinHsv(photo, 3), hsv);
  EXPECT_NE(hsv, white);
  const Bitmap crcb = detectSkinCrCb(photo);
  EXPECT_EQ(crcb, detectSkinCrCbReference(photo));
  EXPECT_EQ(detectSkinCrCb(photo, 3), crcb);
  EXPECT_NE(crcb, white);
}

}  // namespace
