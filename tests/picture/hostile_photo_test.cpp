// Crafted photos (hostile_photos.h) against the readers' bounds: each ends
// with a picture or a message, within memory that follows the picture's size
// and not what the file makes a reader do; and the memory budget
// (picture/budget.h) refuses what does not fit, for every reader.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "image/user_error.h"
#include "picture/budget.h"
#include "picture/picture.h"
#include "tests/picture/hostile_photos.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

class Hostile : public testing::Test {
 protected:
  Hostile() {
    char name[] = "/tmp/ovalface-hostile-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~Hostile() override {
    fs::remove_all(dir_);
    setMemoryLimit(defaultMemoryLimit());
  }
  fs::path write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return dir_ / name;
  }
  fs::path dir_;
};

// What loading (or with `info`, reading the headers of) `file` in a child
// process gives, "W x H" or the message, and how many bytes its resident
// memory grew to beyond what it started with.
struct Outcome {
  std::string result;
  std::int64_t peakBytes = 0;
};
Outcome loadInChild(const fs::path& file, bool info) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {"(no pipe)", 0};
  const std::int64_t before = std::int64_t(residentBytes());
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string result;
    try {
      if (info) {
        const PictureInfo i = readPictureInfo(file);
        result = std::to_string(i.width) + " x " + std::to_string(i.height);
      } else {
        const Picture p = loadPicture(file);
        result = std::to_string(p.width) + " x " + std::to_string(p.height);
      }
    } catch (const UserError& e) {
      result = e.what();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    if (::write(pipeEnds[1], result.data(), result.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, std::size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = "(the child ended badly: " + std::to_string(status) + ")";
  return {result, std::int64_t(usage.ru_maxrss) * 1024 - before};
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  std::string result;       // "W x H", or the message with %s for the file
  bool prefix;              // result is the message's start
  std::int64_t loadBytes;   // at most this much more memory for loading (headers: 32 MiB)
};

TEST_F(Hostile, CraftedPhotosEndWithAPictureOrAMessageInBoundedMemory) {
  const Case cases[] = {
      // 1000 scans, each a pass over the picture: refused after 100.
      {"scans.jpg", [] { return manyScansJpeg(256, 256, 1000); },
       "JPEG picture %s is not valid: it has more than 100 scans", false, 32 * kMiB},
      // Cut short, then closed by an end marker: cut short, not half grey.
      {"cut_end.jpg", [] { return cutJpegWithEndMarker(256, 256); },
       "JPEG picture %s is cut short: its data ends at row ", true, 32 * kMiB},
      // Turned: the rows go upright as they come; only the picture (48 MiB)
      // and libjpeg's coefficients (48 MiB) are held.
      {"turned.jpg", [] { return turnedProgressiveJpeg(4096, 4096, 6); }, "4096 x 4096", false, 112 * kMiB},
      // 64 text chunks inflating to just under 8 MiB each (libpng kept them): skipped unread.
      {"text.png", [] { return pngWithTextChunks(64, (8 << 20) - 65536); }, "1 x 1", false, 32 * kMiB},
      // 100 MiB of filtered rows: read a row at a time into the picture (72 MiB).
      {"rgba.png", [] { return transparentPng(4096, 6144); }, "4096 x 6144", false, 96 * kMiB},
      // 1024 tiles of 16 x 1024 on one run of zeros, for a picture 1 pixel wide.
      {"shared.tif", [] { return tiledTiff(1, 1 << 20, 16, 1024, true); },
       "TIFF picture %s is not valid: several of its tiles share their data", false, 32 * kMiB},
      // One pixel in a 4096 x 4096 tile.
      {"huge_tile.tif", [] { return tiledTiff(1, 1, 4096, 4096, false); },
       "TIFF picture %s is not valid: its tiles of 4096 x 4096 pixels are far larger than the picture", false,
       32 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.name, c.make());
    std::string expected = c.result;
    if (const std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, file.string());
    for (const bool info : {false, true}) {
      SCOPED_TRACE(info ? "info" : "load");
      const Outcome outcome = loadInChild(file, info);
      // The headers alone say the size; what is wrong with the data only
      // decoding finds (the scans, the cut), the tiles' layout either.
      const bool headersOnly = info && expected.find(" is ") != std::string::npos &&
                               expected.find("tiles") == std::string::npos;
      if (!headersOnly) {
        if (c.prefix) EXPECT_EQ(outcome.result.substr(0, expected.size()), expected);
        else EXPECT_EQ(outcome.result, expected);
      }
#if !defined(__SANITIZE_ADDRESS__)
      EXPECT_LT(outcome.peakBytes, info ? 32 * kMiB : c.loadBytes) << "bytes more at the peak";
#endif
    }
  }
}

// Every reader asks the budget before it takes the picture's memory, and a
// picture it refuses names what it needs; under a larger limit it loads.
TEST_F(Hostile, EveryReaderAsksTheBudgetFirst) {
  const auto headerOnlyBitmap = [](int width, int height) {
    Bytes f = {'B', 'M'};
    const auto put = [&f](std::uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) f.push_back(std::uint8_t(value >> (8 * i)));
    };
    put(54, 4), put(0, 4), put(54, 4), put(40, 4), put(std::uint32_t(width), 4), put(std::uint32_t(height), 4);
    put(1, 2), put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    return f;
  };
  struct Refused {
    const char* name;
    Bytes bytes;
    std::string message;  // its start; %s the file
  };
  const Refused cases[] = {
      {"wide.bmp", headerOnlyBitmap(4096, 2048), "Bitmap picture %s needs about 24 MiB (4096 x 2048 pixels)"},
      {"turned.jpg", turnedProgressiveJpeg(2048, 1024, 8), "JPEG picture %s needs about 12 MiB (1024 x 2048 pixels)"},
      {"rgba.png", transparentPng(2048, 1024), "PNG picture %s needs about 14 MiB (2048 x 1024 pixels)"},
      {"alpha.webp", transparentWebp(1024, 1024, 1), "WebP picture %s needs about 11 MiB (1024 x 1024 pixels)"},
      {"tiles.tif", tiledTiff(2048, 2048, 256, 256, false), "TIFF picture %s needs about 14 MiB (2048 x 2048 pixels)"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = write(c.name, c.bytes);
    setMemoryLimit(8 * kMiB);
    std::string start = c.message;
    start.replace(start.find("%s"), 2, file.string());
    EXPECT_EQ(messageOf([&] { loadPicture(file); }),
              start + ", more than the 8 MiB a picture may take (--memory-limit or OVALFACE_MEMORY_LIMIT raise it)");
    // The headers cost nothing: info is never refused.
    EXPECT_EQ(messageOf([&] { readPictureInfo(file); }), "(no error)");
    setMemoryLimit(64 * kMiB);
    EXPECT_EQ(messageOf([&] { loadPicture(file); }), "(no error)");
  }
}

TEST_F(Hostile, WorkMemoryCountsWithThePicture) {
  const fs::path file = write("rgba.png", transparentPng(1024, 1024));  // 3 MiB as a working image
  setMemoryLimit(32 * kMiB);
  EXPECT_EQ(messageOf([&] { loadPicture(file); }), "(no error)");
  const WorkMemory detector(40);  // 43 MiB with the picture
  EXPECT_EQ(messageOf([&] { loadPicture(file); }),
            "PNG picture " + file.string() +
                " needs about 43 MiB (1024 x 1024 pixels), more than the 32 MiB a picture may take "
                "(--memory-limit or OVALFACE_MEMORY_LIMIT raise it)");
}

// Jobs share the limit: a picture that does not fit beside another job's
// waits for it instead of failing; a job may not wait while it holds memory.
TEST_F(Hostile, JobsShareTheLimitAndWaitForRoom) {
  setMemoryLimit(100 * kMiB);
  std::atomic<bool> secondIn{false};
  std::atomic<bool> firstOut{false};
  bool secondWaited = false;
  std::optional<MemoryShare> first;
  first.emplace();
  admitPicture("PNG", "a", 4096, 4096, 60 * kMiB);
  // Holding memory, a second picture that does not fit is refused, not waited for.
  EXPECT_NE(messageOf([] { admitPicture("PNG", "b", 4096, 4096, 60 * kMiB); }), "(no error)");
  std::thread second([&] {
    MemoryShare share;
    admitPicture("PNG", "c", 4096, 4096, 60 * kMiB);
    secondWaited = firstOut.load();
    secondIn = true;
  });
  EXPECT_FALSE(secondIn.load());
  firstOut = true;
  first.reset();  // gives its 60 MiB back
  second.join();
  EXPECT_TRUE(secondWaited);
  // More than the limit alone is refused at once.
  MemoryShare alone;
  EXPECT_EQ(messageOf([] { admitPicture("TIFF", "d", 8192, 8192, 200 * kMiB); }),
            "TIFF picture d needs about 200 MiB (8192 x 8192 pixels), more than the 100 MiB a picture may take "
            "(--memory-limit or OVALFACE_MEMORY_LIMIT raise it)");
}

TEST(MemorySize, ReadsSizesWithOrWithoutUnits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> bytes;
  };
  const Case cases[] = {
      {"4G", std::int64_t(4) << 30}, {"512M", 512 * kMiB},   {"1.5GiB", std::int64_t(3) << 29},
      {"64kb", 64 * 1024},           {"3000000000", 3000000000}, {"0", 0},
      {"", std::nullopt},            {"G", std::nullopt},     {"4X", std::nullopt},
      {"-1G", std::nullopt},         {"1.2.3M", std::nullopt}, {"4 G", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseMemorySize(c.text), c.bytes) << c.text;
  EXPECT_EQ(memorySizeText(3 * (std::int64_t(1) << 30)), "3 GiB");
  EXPECT_EQ(memorySizeText(std::int64_t(2.9 * double(1 << 30))), "2.9 GiB");
  EXPECT_EQ(memorySizeText(40 * 1024), "40 KiB");
}

}  // namespace
