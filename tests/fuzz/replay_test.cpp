// Every input kept under fuzz/corpus/<target>/ once found a fault or widens
// coverage; each must now be refused or decoded cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryKeptInputReplaysCleanly) {
  const fs::path root = fs::path(OVALFACE_SOURCE_DIR) / "fuzz" / "corpus";
  ASSERT_TRUE(fs::is_directory(root));
  int replayed = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    const FuzzEntry entry = fuzzEntry(dir.path().filename().string());
    if (entry == nullptr) continue;  // a reader this build leaves out
    for (const auto& file : fs::directory_iterator(dir.path())) {
      SCOPED_TRACE(file.path().string());
      const std::vector<std::uint8_t> bytes = readFile(file.path());
      EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
      ++replayed;
    }
  }
  RecordProperty("replayed", replayed);
  // A moved corpus or a build without any entry would otherwise pass on nothing.
  EXPECT_GT(replayed, 0);
}
