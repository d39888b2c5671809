// Photos (JPEG, PNG, WebP, TIFF): pixels against ImageMagick's decoding of the
// same files (tests/picture/photos, made by make_photos.py), orientation,
// content sniffing, limits, files cut short, standard input and folders.
// Qt-free, as the command line's photo path is.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "image/user_error.h"
#include "tests/support/support.h"
#include "picture/file_io.h"
#include "picture/image_file.h"
#include "picture/photo.h"
#include "picture/picture.h"
#include "picture/picture_files.h"
#include "picture/photo_readers.h"

namespace fs = std::filesystem;

namespace {

const fs::path kPhotos = fs::path(OVALFACE_SOURCE_DIR) / "tests" / "picture" / "photos";

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
Bitmap readPpm(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = readFile(path);
  int width = 0, height = 0, maxval = 0, consumed = 0;
  const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255)
    throw std::runtime_error("not a PPM: " + path.string());
  Bitmap image(width, height);
  const std::uint8_t* p = bytes.data() + consumed + 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x, p += 3) image.setPixel(x, y, rgb(p[0], p[1], p[2]));
  return image;
}

// The largest difference of any channel; -1 when the sizes differ.
int largestDifference(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return -1;
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (std::size_t i = 0; i < a.rowBytes(); ++i)
      most = std::max(most, std::abs(int(a.row(y)[i]) - int(b.row(y)[i])));
  return most;
}

class TempFolder : public testing::Test {
 protected:
  TempFolder() {
    char name[] = "/tmp/ovalface-photos-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~TempFolder() override { fs::remove_all(dir_); }
  fs::path copy(const std::string& photo, const std::string& as) const {
    fs::copy_file(kPhotos / photo, dir_ / as, fs::copy_options::overwrite_existing);
    return dir_ / as;
  }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    writeFile(dir_ / name, bytes);
    return dir_ / name;
  }
  fs::path dir_;
};

// ---- pixels -------------------------------------------------------------------

struct Photo {
  const char* file;
  int tolerance;  // 0: exactly ImageMagick's pixels
  int bits;
};

// Lossless formats give exactly the reference's pixels. JPEGs may differ by the
// rounding of the decoder's colour conversion and upsampling; alpha put on
// white by one step of rounding.
const Photo kPhotosTable[] = {
    {"baseline.jpg", 2, 24},       {"full_chroma.jpg", 2, 24},  {"progressive.jpg", 2, 24},
    {"grey.jpg", 0, 8},            {"cmyk.jpg", 3, 32},         {"rgb8.png", 0, 24},
    {"rgb16.png", 0, 48},          {"grey1.png", 0, 1},         {"grey8.png", 0, 8},
    {"grey_alpha.png", 1, 16},     {"palette.png", 0, 8},       {"palette_alpha.png", 1, 8},
    {"interlaced.png", 0, 24},     {"rgba8.png", 1, 32},        {"rgba16.png", 1, 64},
    {"lossless.webp", 0, 24},      {"lossy.webp", 2, 24},       {"alpha.webp", 1, 32},
    {"plain.tif", 0, 24},          {"lzw.tif", 0, 24},          {"deflate16.tif", 0, 48},
    {"grey.tif", 0, 8},            {"alpha.tif", 1, 32},
};

TEST(PhotoPixels, EqualTheReferenceDecoders) {
  for (const Photo& photo : kPhotosTable) {
    SCOPED_TRACE(photo.file);
    const Picture picture = loadPicture(kPhotos / photo.file);
    EXPECT_EQ(picture.kind, PictureKind::Bitmap);
    EXPECT_EQ(picture.bits, photo.bits);
    const Bitmap expected = readPpm(kPhotos / (std::string(photo.file) + ".ppm"));
    const int difference = largestDifference(picture.bitmap, expected);
    EXPECT_GE(difference, 0) << "size " << picture.width << " x " << picture.height;
    EXPECT_LE(difference, photo.tolerance);
    // Info reads the headers only and gives the same.
    const PictureInfo info = readPictureInfo(kPhotos / photo.file);
    EXPECT_EQ(info.width, picture.width);
    EXPECT_EQ(info.height, picture.height);
    EXPECT_EQ(info.bits, picture.bits);
    const std::string ext = std::filesystem::path(photo.file).extension().string();
    EXPECT_EQ(info.format, ext == ".jpg" ? "jpeg" : ext == ".tif" ? "tiff" : ext.substr(1));
  }
}

// info names the format the content holds, whatever the name says: a PNG
// named .jpg is png, a JPEG named .bmp jpeg; a bitmap is bmp, an icon ico.
TEST(PhotoInfo, NamesTheFormatByTheContent) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ovalface-photo-info-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::pair<const char*, const char*> renamed[] = {{"grey8.png", "really_png.jpg"},
                                                         {"baseline.jpg", "really_jpeg.bmp"},
                                                         {"plain.tif", "really_tiff.png"}};
  const char* const expected[] = {"png", "jpeg", "tiff"};
  for (std::size_t i = 0; i < std::size(renamed); ++i) {
    SCOPED_TRACE(renamed[i].second);
    std::filesystem::copy_file(kPhotos / renamed[i].first, dir / renamed[i].second,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(readPictureInfo(dir / renamed[i].second).format, expected[i]);
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(readPictureInfo(std::filesystem::path(OVALFACE_SOURCE_DIR) / "samples/astronaut_512x512.bmp").format,
            "bmp");
  EXPECT_EQ(readPictureInfo(std::filesystem::path(OVALFACE_SOURCE_DIR) / "fuzz/corpus/icon/seed_8bit_2x2.ico").format,
            "ico");
}

// All eight EXIF orientations (and a big-endian EXIF block, and a TIFF's own
// tag) give the picture upright, as ImageMagick's -auto-orient does.
TEST(PhotoPixels, OrientationTurnsThePictureUpright) {
  const char* const files[] = {"orientation1.jpg", "orientation2.jpg", "orientation3.jpg",
                               "orientation4.jpg", "orientation5.jpg", "orientation6.jpg",
                               "orientation7.jpg", "orientation8.jpg", "orientation6_motorola.jpg",
                               "turned.tif"};
  const Bitmap stored = toBitmap(loadPicture(kPhotos / "orientation1.jpg"));
  ASSERT_EQ(stored.width(), 24);
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const Bitmap upright = toBitmap(loadPicture(kPhotos / file));
    EXPECT_EQ(largestDifference(upright, readPpm(kPhotos / (std::string(file) + ".ppm"))), 0);
    const bool turned = std::string(file) >= "orientation5" || std::string(file) == "turned.tif";
    EXPECT_EQ(upright.width(), turned ? 16 : 24);
    const PictureInfo info = readPictureInfo(kPhotos / file);
    EXPECT_EQ(info.width, upright.width());
    EXPECT_EQ(info.height, upright.height());
  }
}

TEST(PhotoOrientation, DamagedExifBlocksMeanUpright) {
  const std::vector<std::vector<std::uint8_t>> blocks = {
      {},
      {'I', 'I', 42, 0},                                  // too short
      {'X', 'X', 42, 0, 8, 0, 0, 0},                      // no byte order
      {'I', 'I', 42, 0, 200, 0, 0, 0},                    // directory past the end
      {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 0x12, 0x01},    // entries past the end
      {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 9, 0, 0, 0},  // value 9
  };
  for (const auto& block : blocks) EXPECT_EQ(exifOrientation(block), 1);
}

// ---- content, not extension ---------------------------------------------------

TEST_F(TempFolder, ContentDecidesTheDecoder) {
  const Bitmap png = toBitmap(loadPicture(kPhotos / "rgb8.png"));
  for (const char* as : {"png.jpg", "png.TIF", "png.webp", "png.bmp"})
    EXPECT_EQ(toBitmap(loadPicture(copy("rgb8.png", as))), png) << as;
  EXPECT_EQ(toBitmap(loadPicture(copy("lossless.webp", "webp.png"))),
            toBitmap(loadPicture(kPhotos / "lossless.webp")));
  // A bitmap under a photo's name opens as the bitmap it is.
  saveBitmap(png, dir_ / "bitmap.jpg.bmp");
  fs::rename(dir_ / "bitmap.jpg.bmp", dir_ / "bitmap.jpg");
  EXPECT_EQ(toBitmap(loadPicture(dir_ / "bitmap.jpg")), png);
}

TEST_F(TempFolder, UnknownContentSaysWhatItIsNot) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string after;  // what follows the common part of the message
  };
  const Case cases[] = {
      {"gif.png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, " (it looks like a GIF file)"},
      {"empty.jpg", {}, " (the file is empty)"},
      {"text.webp", {'h', 'e', 'l', 'l', 'o'}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.name, c.bytes);
    const std::string message = "Unknown picture content in " + file.string() +
                                ": not a bitmap, JPEG, PNG, WebP or TIFF picture" + c.after;
    EXPECT_EQ(messageOf([&] { loadPicture(file); }), message);
    EXPECT_EQ(messageOf([&] { readPictureInfo(file); }), message);
  }
  // The extension still says whether a file is a picture at all.
  const fs::path text = copy("rgb8.png", "notes.txt");
  EXPECT_EQ(messageOf([&] { loadPicture(text); }), "Unknown picture file extension (.txt)");
}

// ---- limits and damage ----------------------------------------------------------

// The stored size in a JPEG's frame header.
std::vector<std::uint8_t> withJpegSize(std::vector<std::uint8_t> jpeg, int width, int height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = std::uint8_t(height >> 8);
      jpeg[i + 6] = std::uint8_t(height);
      jpeg[i + 7] = std::uint8_t(width >> 8);
      jpeg[i + 8] = std::uint8_t(width);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST_F(TempFolder, HugeClaimsAreRefusedBeforeDecoding) {
  const std::vector<std::uint8_t> jpeg = readFile(kPhotos / "baseline.jpg");
  struct Case {
    fs::path file;
    std::string message;  // %s: the file
  };
  const fs::path bomb = kPhotos / "bomb.png";
  const Case cases[] = {
      {bomb, "PNG picture %s claims 16000 x 16000 pixels, more than its " +
                 std::to_string(fs::file_size(bomb)) +
                 " bytes can hold (at most 8256 pixels a byte): a decompression bomb or a damaged file"},
      {write("wide.jpg", withJpegSize(jpeg, 65000, 65000)),
       "JPEG picture %s is too large: 65000 x 65000 pixels, at most 268435456 pixels (768 MiB in "
       "memory) are read"},
      {write("big.jpg", withJpegSize(jpeg, 16000, 16000)),
       "JPEG picture %s claims 16000 x 16000 pixels, more than its " + std::to_string(jpeg.size()) +
           " bytes can hold (at most 8256 pixels a byte): a decompression bomb or a damaged file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    std::string message = c.message;
    message.replace(message.find("%s"), 2, c.file.string());
    EXPECT_EQ(messageOf([&] { loadPicture(c.file); }), message);
    EXPECT_EQ(messageOf([&] { readPictureInfo(c.file); }), message);
  }
  // A 300-byte PNG whose text chunk claims 2 GB: refused as cut short before
  // any of that memory is taken (libpng would take it first).
  const fs::path text = fs::path(OVALFACE_SOURCE_DIR) / "fuzz" / "corpus" / "png" / "text_chunk_claims_2gb.png";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(messageOf([&] { loadPicture(text); }),
            "PNG picture " + text.string() + " is cut short: its data ends inside the headers");
  EXPECT_EQ(messageOf([&] { readPictureInfo(text); }),
            "PNG picture " + text.string() + " is cut short: its data ends inside the headers");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "KiB more at the peak";
}

// A file cut short is refused with its name and what is missing, never opened
// with a grey or black part; cut anywhere, nothing else happens.
TEST_F(TempFolder, FilesCutShortAreRefused) {
  struct Case {
    const char* photo;
    std::string message;  // what follows "<format> picture <file> is cut short: "
  };
  const Case cases[] = {
      {"baseline.jpg", ""},
      {"progressive.jpg", "its data ends before the picture is complete"},
      {"rgb8.png", ""},
      {"lossless.webp", ""},
      {"plain.tif", "its directory (where the picture's size is kept) lies past the end"},
      {"lzw.tif", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo);
    const std::vector<std::uint8_t> whole = readFile(kPhotos / c.photo);
    const std::string format = fs::path(c.photo).extension() == ".jpg"    ? "JPEG"
                               : fs::path(c.photo).extension() == ".png"  ? "PNG"
                               : fs::path(c.photo).extension() == ".webp" ? "WebP"
                                                                          : "TIFF";
    const std::vector<std::uint8_t> most(whole.begin(), whole.end() - std::ptrdiff_t(whole.size() / 4));
    const fs::path file = write(std::string("cut_") + c.photo, most);
    const std::string message = messageOf([&] { loadPicture(file); });
    const std::string start = format + " picture " + file.string() + " is cut short: ";
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
    if (!c.message.empty()) {
      EXPECT_EQ(message.substr(std::min(message.size(), start.size())), c.message);
    }
    // Every shorter cut is refused too (with one message or another); the last
    // quarter may hold no pixel data (text chunks, an end marker, tags).
    for (std::size_t n = 0; n < most.size(); n += 1 + n / 8) {
      const fs::path cut = write(std::string("n_") + c.photo,
                                 std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
      EXPECT_NE(messageOf([&] { loadPicture(cut); }), "(no error)") << n << " bytes";
    }
  }
  // A WebP whose RIFF header promises more says how much is missing.
  const std::vector<std::uint8_t> webp = readFile(kPhotos / "lossy.webp");
  const fs::path cut = write("cut.webp", std::vector<std::uint8_t>(webp.begin(), webp.end() - 10));
  EXPECT_EQ(messageOf([&] { loadPicture(cut); }),
            "WebP picture " + cut.string() + " is cut short: 10 of its " + std::to_string(webp.size()) +
                " bytes are missing");
}

// ---- PNG's common kind (8-bit, not interlaced) ------------------------------------

// A PNG made by libpng with one filter on every row, of random pixels
// (runs of one colour among them, so every filter sees flat and busy rows).
std::vector<std::uint8_t> pngWith(int colourType, int width, int height, int filter, unsigned seed) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, filter);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  std::vector<std::uint8_t> row(std::size_t(width * channels));
  std::srand(seed);
  for (int y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = (y % 3 == 1 && i > 4) ? row[i - 4] : std::uint8_t(std::rand());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's own reading of a PNG as this program shows it: blue-green-red,
// alpha put on white.
Bitmap libpngPixels(const std::vector<std::uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  Bitmap bitmap(int(image.width), int(image.height));
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const std::uint8_t* p = &pixels[(std::size_t(y) * image.width + std::size_t(x)) * 4];
      bitmap.setPixel(x, y, rgb(onWhite(p[2], p[3]), onWhite(p[1], p[3]), onWhite(p[0], p[3])));
    }
  return bitmap;
}

TEST_F(TempFolder, CommonPngsEqualLibpngsPixels) {
  // Every filter (and libpng's own choice per row), every 8-bit colour type,
  // widths of one pixel up, so a filter's first pixel and the first row (no
  // row above) are met in each.
  for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
    for (int filter : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                       PNG_ALL_FILTERS})
      for (int width : {1, 2, 5, 33}) {
        SCOPED_TRACE("colour type " + std::to_string(type) + ", filter " + std::to_string(filter) + ", width " +
                     std::to_string(width));
        const std::vector<std::uint8_t> file = pngWith(type, width, 7, filter, unsigned(type * 100 + width));
        EXPECT_EQ(largestDifference(toBitmap(loadPicture(write("common.png", file))), libpngPixels(file)), 0);
      }
}

// A PNG put together by hand: 3-channel rows (each led by its filter byte)
// deflated by zlib, every CRC right unless asked otherwise.
std::vector<std::uint8_t> handMadePng(int width, int height, const std::vector<std::uint8_t>& rows,
                                      bool rightCrc = true) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data, bool crcRight) {
    const auto be = [&](std::uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) file.push_back(std::uint8_t(v >> shift));
    };
    be(std::uint32_t(data.size()));
    const std::size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    const uLong crc = crc32(0, file.data() + start, uInt(file.size() - start));
    be(std::uint32_t(crcRight ? crc : crc ^ 1));
  };
  std::vector<std::uint8_t> ihdr = {0, 0, 0, std::uint8_t(width), 0, 0, 0, std::uint8_t(height), 8, 2, 0, 0, 0};
  chunk("IHDR", ihdr, true);
  std::vector<std::uint8_t> packed(compressBound(uLong(rows.size())));
  uLongf size = packed.size();
  EXPECT_EQ(compress(packed.data(), &size, rows.data(), uLong(rows.size())), Z_OK);
  packed.resize(size);
  chunk("IDAT", packed, rightCrc);
  chunk("IEND", {}, true);
  return file;
}

TEST_F(TempFolder, DamagedCommonPngsAreRefused) {
  // Two rows of two pixels: Sub, then Paeth.
  const std::vector<std::uint8_t> rows = {1, 10, 20, 30, 5, 5, 5, 4, 1, 2, 3, 250, 0, 7};
  const std::vector<std::uint8_t> good = handMadePng(2, 2, rows);
  const Bitmap pixels = toBitmap(loadPicture(write("good.png", good)));
  EXPECT_EQ(largestDifference(pixels, libpngPixels(good)), 0);
  EXPECT_EQ(pixels.pixel(1, 0), rgb(15, 25, 35));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  std::vector<std::uint8_t> badFilter = rows;
  badFilter[7] = 5;  // PNG's filters are 0 to 4
  const std::vector<std::uint8_t> shortRows(rows.begin(), rows.end() - 3);
  for (const Case& c : {Case{"a wrong CRC on the picture data", handMadePng(2, 2, rows, false)},
                        Case{"a filter PNG does not have", handMadePng(2, 2, badFilter)},
                        Case{"too little picture data", handMadePng(2, 2, shortRows)}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = write("damaged.png", c.file);
    const std::string message = messageOf([&] { loadPicture(file); });
    EXPECT_EQ(message.rfind("PNG picture " + file.string() + " is ", 0), 0u) << message;
  }
}

// ---- where pictures come from ------------------------------------------------------

TEST_F(TempFolder, StandardInputIsReadByContent) {
  const int saved = dup(STDIN_FILENO);
  const auto fromStdin = [&](const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
    std::string message;
    Picture picture;
    try {
      picture = loadPicture(fs::path("-"));
    } catch (const UserError& e) {
      message = e.what();
    }
    dup2(saved, STDIN_FILENO);
    return std::make_pair(picture, message);
  };
  EXPECT_EQ(fromStdin(kPhotos / "palette.png").first.bitmap, toBitmap(loadPicture(kPhotos / "palette.png")));
  EXPECT_EQ(fromStdin(write("text", {'a', 'b'})).second,
            "Unknown picture content in standard input: not a bitmap, JPEG, PNG, WebP or TIFF picture");
  close(saved);
}

TEST_F(TempFolder, FolderPicturesAreItsOwnInNameOrder) {
  for (const char* name : {"b.PNG", "a.jpg", "c.bmp", ".hidden.png", "notes.txt", "icon.ico", "Z.tiff"})
    write(name, {1});
  fs::create_directory(dir_ / "sub.png");
  write("sub.png/inner.png", {1});
  fs::create_symlink(dir_ / "a.jpg", dir_ / "link.webp");
  const std::vector<fs::path> expected = {dir_ / "Z.tiff", dir_ / "a.jpg", dir_ / "b.PNG",
                                          dir_ / "c.bmp", dir_ / "link.webp"};
  EXPECT_EQ(picturesInFolder(dir_), expected);
  EXPECT_EQ(messageOf([&] { picturesInFolder(dir_ / "missing"); }), "Cannot open folder " + (dir_ / "missing").string());
}

}  // namespace
