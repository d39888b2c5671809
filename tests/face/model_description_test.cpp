// The description beside a model: what it may hold, the defaults for what it
// leaves out or when there is none, and a message naming the file and the
// field for every value it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "face/dnn/model_description.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// The values a description falls back on in these tests. "down" is 0 and the other three are 0.5,
// so a field that kept its default is told apart from one the text replaced, which uses another
// number.
ModelDescription familyDefaults() {
  ModelDescription d;
  d.ellipse = {0.0, 0.5, 0.5};
  d.floor = 0.5;
  return d;
}

// No file of this name is written. The name is what the result's `file` field reports back, and
// what each message in the table of bad values starts with.
ModelDescription parse(const std::string& text) { return parseModelDescription(text, "m.onnx.json", familyDefaults()); }

// Gives each test that reads from disk a fresh folder. The process id in its name keeps test
// processes running at once apart; tests within one process reuse the name in turn, so TearDown
// has to remove it. The model itself is never created: only its path is used, to find the
// description beside it.
class ModelFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("model_description_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string model() const { return (dir_ / "face.onnx").string(); }
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next line of a test can read the file.
  void write(const std::string& text) const { std::ofstream(model() + ".json", std::ios::binary) << text; }

  fs::path dir_;
};

}  // namespace

TEST(ModelDescription, WhatTheFileGivesReplacesTheDefaultsAndTheRestStays) {
  const ModelDescription all = parse(R"({"ellipse": {"down": 0.05, "halfWidth": 0.48, "halfHeight": 0.61},
                                         "floor": 0.7, "measured": "set.txt: 60 of 65"})");
  EXPECT_EQ(all.ellipse.down, 0.05);
  EXPECT_EQ(all.ellipse.halfWidth, 0.48);
  EXPECT_EQ(all.ellipse.halfHeight, 0.61);
  EXPECT_EQ(all.floor, 0.7);
  EXPECT_EQ(all.measured, "set.txt: 60 of 65");
  EXPECT_EQ(all.file, "m.onnx.json");

  // A floor of 0 is a value that was given, not a missing one, so it must replace the 0.5.
  const ModelDescription floorOnly = parse(R"({"floor": 0})");
  EXPECT_EQ(floorOnly.ellipse.halfWidth, 0.5);
  EXPECT_EQ(floorOnly.floor, 0.0);
  const ModelDescription empty = parse("{}");
  EXPECT_EQ(empty.floor, 0.5);
  EXPECT_EQ(empty.ellipse.halfHeight, 0.5);
  // Integers are numbers too, and the limits themselves are allowed.
  const ModelDescription edges = parse(R"({"ellipse": {"down": -1, "halfWidth": 2, "halfHeight": 1}, "floor": 1})");
  EXPECT_EQ(edges.ellipse.down, -1.0);
  EXPECT_EQ(edges.ellipse.halfWidth, 2.0);
}

TEST(ModelDescription, EveryBadValueIsNamedWithItsFileAndField) {
  // Messages are compared whole, so the JSON parser's own wording is pinned as well. Its columns
  // count from 1: in {"floor": NaN} the N is the 11th character. Range cases lie outside limits of
  // two kinds: 0 is refused for the half axes, while -1 for "down" and 0 for "floor" are allowed.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "m.onnx.json: not a JSON description: line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
      {"{\"floor\": NaN}", "m.onnx.json: not a JSON description: line 1, column 11: syntax error while parsing value - invalid literal; "
                           "last read: '\"floor\": N'"},
      {"[0.5]", "m.onnx.json: expected an object {\"ellipse\": {...}, \"floor\": ...}, found a list"},
      {R"({"floor": 0.5, "flor": 0.4})", "m.onnx.json: unknown field \"flor\" (known: ellipse, floor, measured)"},
      {R"({"ellipse": {"down": 0, "halfwidth": 0.5, "halfHeight": 0.5}})",
       "m.onnx.json: unknown field \"halfwidth\" in \"ellipse\" (known: down, halfWidth, halfHeight)"},
      {R"({"ellipse": {"down": 0, "halfWidth": 0.5}})",
       "m.onnx.json: \"ellipse\" has no \"halfHeight\" (it needs all three factors)"},
      {R"({"ellipse": [0, 0.5, 0.5]})",
       "m.onnx.json: \"ellipse\" must be an object {\"down\": ..., \"halfWidth\": ..., \"halfHeight\": ...}, not a list"},
      {R"({"ellipse": {"down": "0.1", "halfWidth": 0.5, "halfHeight": 0.5}})",
       "m.onnx.json: \"ellipse.down\" must be a number, not a string \"0.1\""},
      {R"({"floor": true})", "m.onnx.json: \"floor\" must be a number, not true or false true"},
      {R"({"floor": null})", "m.onnx.json: \"floor\" must be a number, not null null"},
      {R"({"ellipse": {"down": 0, "halfWidth": -0.5, "halfHeight": 0.5}})",
       "m.onnx.json: \"ellipse.halfWidth\" must be above 0 and at most 2 box widths, not -0.5"},
      {R"({"ellipse": {"down": 0, "halfWidth": 0.5, "halfHeight": 0}})",
       "m.onnx.json: \"ellipse.halfHeight\" must be above 0 and at most 2 box heights, not 0"},
      {R"({"ellipse": {"down": 0, "halfWidth": 500, "halfHeight": 0.5}})",
       "m.onnx.json: \"ellipse.halfWidth\" must be above 0 and at most 2 box widths, not 500"},
      {R"({"ellipse": {"down": 1.5, "halfWidth": 0.5, "halfHeight": 0.5}})",
       "m.onnx.json: \"ellipse.down\" must be from -1 to 1 box heights, not 1.5"},
      {R"({"floor": 1.01})", "m.onnx.json: \"floor\" must be from 0 to 1, not 1.01"},
      {R"({"floor": -0.2})", "m.onnx.json: \"floor\" must be from 0 to 1, not -0.2"},
      {R"({"floor": 1e400})", "m.onnx.json: not a JSON description: number overflow parsing '1e400'"},
      {R"({"measured": 3})", "m.onnx.json: \"measured\" must be a string, not a number"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the text printed with it tells which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(messageOf([&] { parse(c.text); }), c.message) << c.text;
}

TEST(ModelDescription, WrittenTextReadsBackTheSame) {
  ModelDescription d;
  d.ellipse = {0.025, 0.47, 0.55};
  d.floor = 0.35;
  d.measured = "bench/faces/annotations.txt: 7 of 9 faces matched";
  // The defaults passed here are a blank description, so no value from familyDefaults() can fill
  // in for one the written text lost. The numbers are compared exactly: the text must carry enough
  // digits to give back the same double.
  const ModelDescription back = parseModelDescription(modelDescriptionText(d), "x.json", {});
  EXPECT_EQ(back.ellipse.down, d.ellipse.down);
  EXPECT_EQ(back.ellipse.halfWidth, d.ellipse.halfWidth);
  EXPECT_EQ(back.ellipse.halfHeight, d.ellipse.halfHeight);
  EXPECT_EQ(back.floor, d.floor);
  EXPECT_EQ(back.measured, d.measured);
  // Without a floor none is written, so the family's default stays.
  d.floor.reset();
  // This searches the whole text, which works because the "measured" sentence above does not
  // contain the word.
  EXPECT_EQ(modelDescriptionText(d).find("floor"), std::string::npos);
  EXPECT_EQ(parseModelDescription(modelDescriptionText(d), "x.json", familyDefaults()).floor, 0.5);
}

TEST_F(ModelFolder, NoFileGivesTheDefaultsAndAFileBesideTheModelIsRead) {
  // SetUp made the folder but no description, so this is the plain missing-file case; the empty
  // `file` tells the caller that nothing was read.
  const ModelDescription none = readModelDescription(model(), familyDefaults());
  EXPECT_EQ(none.file, "");
  EXPECT_EQ(none.floor, 0.5);
  write(R"({"floor": 0.8})");
  const ModelDescription read = readModelDescription(model(), familyDefaults());
  EXPECT_EQ(read.file, model() + ".json");
  EXPECT_EQ(read.floor, 0.8);
}

TEST_F(ModelFolder, AFolderOrAHugeFileUnderTheNameIsRefused) {
  // A folder under the description's name is an error, unlike a missing file, which quietly gives
  // the defaults.
  fs::create_directory(model() + ".json");
  EXPECT_EQ(messageOf([&] { readModelDescription(model(), familyDefaults()); }),
            "Cannot read the model description " + model() + ".json: not a file");
  // The folder has to go first, or write() could not open a file under the same name.
  fs::remove(model() + ".json");
  // Spaces before {} are valid JSON, so only the size can be the reason for refusal: 100000 + 2 =
  // 100002 bytes, above the limit of 65536.
  write(std::string(100000, ' ') + "{}");
  EXPECT_EQ(messageOf([&] { readModelDescription(model(), familyDefaults()); }),
            model() + ".json: 100002 bytes is too large for a model description (at most 65536)");
}
