// The CNN models' decoders, suppression, placement, the ONNX reader and the
// model folders, on tensors and files made here (no network).
#include "face/dnn/cnn_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "face/dnn/model_files.h"
#include "face/dnn/onnx_model.h"
#include "image/user_error.h"

namespace fs = std::filesystem;

namespace {

template <class F>
std::string messageOf(F f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "(no error)";
}

// YuNet's twelve outputs for a width x height input, every value `fill`; a
// test then sets the cells it means.
struct YunetOutputs {
  std::map<std::string, std::vector<float>> values;
  YunetOutputs(int width, int height, float fill = -1) {
    for (const int s : {8, 16, 32}) {
      const std::size_t cells = std::size_t(width / s) * std::size_t(height / s);
      const std::string n = std::to_string(s);
      values["cls_" + n].assign(cells, fill);
      values["obj_" + n].assign(cells, fill);
      values["bbox_" + n].assign(cells * 4, 0);
      values["kps_" + n].assign(cells * 10, 0);
    }
  }
  std::vector<OutputTensor> tensors() const {
    std::vector<OutputTensor> out;
    for (const auto& [name, v] : values) out.push_back({name + ":0", {1, std::int64_t(v.size())}, v.data(), v.size()});
    return out;
  }
};

TEST(YunetDecode, ACellBecomesItsBoxAndFivePoints) {
  YunetOutputs o(64, 32);
  // Stride 8, column 5, row 2 (cell 2 * 8 + 5): cls 0.64, obj 1.
  o.values["cls_8"][21] = 0.64f;
  o.values["obj_8"][21] = 1;
  float* b = &o.values["bbox_8"][21 * 4];
  b[0] = 0.25f, b[1] = 0.75f, b[2] = std::log(2.0f), b[3] = std::log(3.0f);
  float* k = &o.values["kps_8"][21 * 10];
  for (int i = 0; i < 10; ++i) k[i] = 0.1f * float(i);
  const std::vector<CnnFace> faces = decodeYunet(o.tensors(), 64, 32, 0.5f);
  ASSERT_EQ(faces.size(), 1u);
  const CnnFace& f = faces[0];
  EXPECT_NEAR(f.score, 0.8, 1e-6);  // sqrt(0.64 * 1)
  EXPECT_NEAR(f.width, 16, 1e-4);
  EXPECT_NEAR(f.height, 24, 1e-4);
  EXPECT_NEAR(f.left, (5 + 0.25) * 8 - 8, 1e-4);
  EXPECT_NEAR(f.top, (2 + 0.75) * 8 - 12, 1e-4);
  ASSERT_EQ(f.points.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(f.points[i].x, (5 + 0.2 * i) * 8, 1e-4);
    EXPECT_NEAR(f.points[i].y, (2 + 0.2 * i + 0.1) * 8, 1e-4);
  }
}

TEST(YunetDecode, ScoresAreClampedAndNotFiniteValuesSkipped) {
  YunetOutputs o(32, 32);
  // Two negatives would multiply to a positive without the clamp.
  o.values["cls_32"][0] = -0.5f;
  o.values["obj_32"][0] = -0.5f;
  // Above 1: taken as 1.
  o.values["cls_16"][0] = 3, o.values["obj_16"][0] = 3;
  o.values["cls_16"][1] = NAN, o.values["obj_16"][1] = 1;
  o.values["cls_16"][2] = 1, o.values["obj_16"][2] = 1;
  o.values["bbox_16"][2 * 4 + 2] = 1000;  // exp overflows: no box
  o.values["cls_16"][3] = 1, o.values["obj_16"][3] = 1;
  o.values["kps_16"][3 * 10 + 4] = std::numeric_limits<float>::infinity();
  const std::vector<CnnFace> faces = decodeYunet(o.tensors(), 32, 32, 0.01f);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].score, 1);
  EXPECT_NEAR(faces[0].left, -8, 1e-5);  // cell 0 of stride 16: centre 0, size 16
}

TEST(YunetDecode, RefusesInputsAndOutputsOfOtherSizes) {
  const YunetOutputs good(64, 32);
  EXPECT_EQ(messageOf([&] { decodeYunet(good.tensors(), 60, 32, 0.5f); }),
            "The YuNet model's input must be a multiple of 32 pixels each way, not 60 x 32");
  EXPECT_EQ(messageOf([&] { decodeYunet(good.tensors(), 64, 64, 0.5f); }),
            "The YuNet model's output cls_8 [1, 32] holds 32 values, not the 64 its input's grid needs");
  YunetOutputs missing(64, 32);
  missing.values.erase("kps_32");
  EXPECT_EQ(messageOf([&] { decodeYunet(missing.tensors(), 64, 32, 0.5f); }), "The YuNet model has no output kps_32");
  EXPECT_EQ(messageOf([&] { decodeYunet({}, 0, 32, 0.5f); }),
            "The YuNet model's input must be a multiple of 32 pixels each way, not 0 x 32");
}

TEST(YunetDecode, KeepsTheBestCandidatesOnly) {
  YunetOutputs o(640, 640, 1);  // 8400 cells, every one a face
  o.values["cls_32"][7] = 0.5f;
  const std::vector<CnnFace> faces = decodeYunet(o.tensors(), 640, 640, 0.1f);
  EXPECT_EQ(faces.size(), kMostCandidates);
  for (const CnnFace& f : faces) EXPECT_EQ(f.score, 1);
}

// BlazeFace's four outputs, every raw score `fill`.
struct BlazefaceOutputs {
  std::vector<float> scores512, scores384, boxes512, boxes384;
  explicit BlazefaceOutputs(float fill = -10)
      : scores512(512, fill), scores384(384, fill), boxes512(512 * 16, 0), boxes384(384 * 16, 0) {}
  std::vector<OutputTensor> tensors() const {
    return {{"Identity_2", {1, 512, 16}, boxes512.data(), boxes512.size()},
            {"Identity", {1, 512, 1}, scores512.data(), scores512.size()},
            {"Identity_3", {1, 384, 16}, boxes384.data(), boxes384.size()},
            {"Identity_1", {1, 384, 1}, scores384.data(), scores384.size()}};
  }
};

TEST(BlazefaceDecode, AnchorsSitAtTheirCellsCentres) {
  BlazefaceOutputs o;
  // 16 x 16 grid, two anchors a cell: anchor 2 * (3 * 16 + 4) + 1 is column 4, row 3.
  const std::size_t a = 2 * (3 * 16 + 4) + 1;
  o.scores512[a] = 2;
  float* v = &o.boxes512[a * 16];
  v[0] = 1, v[1] = -2, v[2] = 20, v[3] = 30;
  v[4] = 5, v[5] = 6;
  // 8 x 8 grid, six anchors a cell: anchor 6 * (7 * 8 + 0) + 5 is column 0, row 7.
  const std::size_t b = 6 * (7 * 8) + 5;
  o.scores384[b] = 0;
  o.boxes384[b * 16 + 2] = 40, o.boxes384[b * 16 + 3] = 40;
  const std::vector<CnnFace> faces = decodeBlazeface(o.tensors(), 128, 0.4f);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_NEAR(faces[0].score, 1 / (1 + std::exp(-2.0)), 1e-6);
  EXPECT_NEAR(faces[0].left, 4.5 * 8 + 1 - 10, 1e-4);
  EXPECT_NEAR(faces[0].top, 3.5 * 8 - 2 - 15, 1e-4);
  EXPECT_NEAR(faces[0].width, 20, 1e-5);
  ASSERT_EQ(faces[0].points.size(), 6u);
  EXPECT_NEAR(faces[0].points[0].x, 4.5 * 8 + 5, 1e-4);
  EXPECT_NEAR(faces[0].points[0].y, 3.5 * 8 + 6, 1e-4);
  EXPECT_NEAR(faces[1].score, 0.5, 1e-6);
  EXPECT_NEAR(faces[1].left, 0.5 * 16 - 20, 1e-4);
  EXPECT_NEAR(faces[1].top, 7.5 * 16 - 20, 1e-4);
}

TEST(BlazefaceDecode, RefusesOtherOutputs) {
  BlazefaceOutputs o;
  std::vector<OutputTensor> three = o.tensors();
  three.pop_back();
  EXPECT_EQ(messageOf([&] { decodeBlazeface(three, 128, 0.5f); }).rfind("A BlazeFace model has four outputs", 0), 0u);
  std::vector<OutputTensor> cut = o.tensors();
  cut[0].count = 100;
  EXPECT_EQ(messageOf([&] { decodeBlazeface(cut, 128, 0.5f); }), "The BlazeFace model has no output of 8192 values");
  BlazefaceOutputs nan(NAN);
  EXPECT_TRUE(decodeBlazeface(nan.tensors(), 128, 0).empty());
}

CnnFace box(float left, float top, float size, float score, float point = 0) {
  return {left, top, size, size, score, {{point, point}}};
}

TEST(Suppression, PlainKeepsTheBestOfEachOverlap) {
  // b overlaps a by 81/119 and goes; c overlaps a by 1/199 and stays.
  const std::vector<CnnFace> kept =
      suppressOverlaps({box(1, 1, 10, 0.7f), box(0, 0, 10, 0.9f), box(9, 9, 10, 0.8f)}, 0.3f);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].score, 0.9f);
  EXPECT_EQ(kept[1].score, 0.8f);
  EXPECT_NEAR(boxOverlap(box(0, 0, 10, 1), box(1, 1, 10, 1)), 81.0 / 119.0, 1e-6);
  EXPECT_EQ(boxOverlap(box(0, 0, 10, 1), box(10, 0, 10, 1)), 0);  // touching
  EXPECT_EQ(boxOverlap(box(0, 0, 0, 1), box(0, 0, 0, 1)), 0);     // empty
}

TEST(Suppression, BlendingWeighsTheOverlapsByScore) {
  const std::vector<CnnFace> kept =
      blendOverlaps({box(0, 0, 10, 0.6f, 2), box(2, 0, 10, 0.2f, 6), box(50, 50, 10, 0.4f, 50)}, 0.3f);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].score, 0.6f);  // the best score, not a mean
  EXPECT_NEAR(kept[0].left, 0.5, 1e-5);  // (0.6 * 0 + 0.2 * 2) / 0.8
  EXPECT_NEAR(kept[0].points[0].x, 3, 1e-5);
  EXPECT_EQ(kept[1].left, 50);
}

TEST(Placement, LetterboxRoundTrips) {
  struct Case {
    int w, h, side;
    int scaledW, scaledH, left, top;
  };
  const Case cases[] = {
      {512, 256, 128, 128, 64, 0, 32},  // wide: bands above and below
      {300, 600, 256, 128, 256, 64, 0},  // tall
      {100, 100, 256, 256, 256, 0, 0},   // enlarged
      {5000, 1, 128, 128, 1, 0, 63},     // a thread of a picture keeps one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const Letterbox lb = letterbox(c.w, c.h, c.side);
    EXPECT_EQ(lb.width, c.scaledW);
    EXPECT_EQ(lb.height, c.scaledH);
    EXPECT_EQ(lb.left, c.left);
    EXPECT_EQ(lb.top, c.top);
    // The picture's corners land on the scaled picture's corners.
    const CnnFace whole{float(lb.left), float(lb.top), float(lb.width), float(lb.height), 1, {}};
    const CnnFace back = placeOnPicture(whole, lb.placement);
    EXPECT_NEAR(back.left, 0, 1e-3);
    EXPECT_NEAR(back.top, 0, 1e-3);
    EXPECT_NEAR(back.width, c.w, 1e-2 * c.w);
    EXPECT_NEAR(back.height, c.h, 1e-2 * c.h);
  }
}

// A protocol buffer written by hand: field numbers and bytes.
std::string field(int number, const std::string& bytes) {
  std::string out(1, char(number << 3 | 2));
  out += char(bytes.size());  // under 128 here
  return out + bytes;
}
std::string varintField(int number, int value) { return std::string(1, char(number << 3)) + char(value); }

std::string valueInfo(const std::string& name, std::initializer_list<int> dims) {
  std::string shape;
  for (const int d : dims) shape += field(1, d < 0 ? field(2, "N") : varintField(1, d));
  return field(1, name) + field(2, field(1, varintField(1, 1) + field(2, shape)));
}

TEST(OnnxModel, ReadsInputsAndOutputsWithoutInitializers) {
  const std::string graph = field(11, valueInfo("input", {-1, 3, 64, 64})) + field(11, valueInfo("weights", {8})) +
                            field(5, field(8, "weights")) + field(12, valueInfo("cls_8", {1, 64, 1})) +
                            varintField(3, 1);  // a field of no interest
  const std::string file = varintField(1, 7) + field(7, graph);
  const OnnxInterface m =
      describeOnnx(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "m.onnx");
  ASSERT_EQ(m.inputs.size(), 1u);
  EXPECT_EQ(m.inputs[0].name, "input");
  EXPECT_EQ(m.inputs[0].shape, (std::vector<std::int64_t>{-1, 3, 64, 64}));
  ASSERT_EQ(m.outputs.size(), 1u);
  EXPECT_EQ(tensorsText(m.outputs), "cls_8 [1, 64, 1]");
  EXPECT_EQ(messageOf([&] { recogniseModel(m, "m.onnx"); }),
            "m.onnx is no face model this program knows (YuNet's anchor-free exports or BlazeFace): its inputs "
            "are input [?, 3, 64, 64]; its outputs are cls_8 [1, 64, 1]");

  // Cut anywhere inside the graph, the file is refused, never read past.
  for (std::size_t size = 0; size < file.size(); ++size) {
    const std::string message =
        messageOf([&] { describeOnnx(reinterpret_cast<const std::uint8_t*>(file.data()), size, "m.onnx"); });
    EXPECT_EQ(message.rfind("m.onnx is not an ONNX model: ", 0), 0u) << size << ": " << message;
  }
}

TEST(OnnxModel, RecognisesTheFamiliesByTheirTensors) {
  OnnxInterface blaze{{{"input:0", {1, 256, 256, 3}}},
                         {{"Identity:0", {1, 512, 1}}, {"Identity_1:0", {1, 384, 1}},
                          {"Identity_2:0", {1, 512, 16}}, {"Identity_3:0", {1, 384, 16}}}};
  const CnnModelKind b = recogniseModel(blaze, "b");
  EXPECT_EQ(b.family, CnnFamily::blazeface);
  EXPECT_EQ(b.side, 256);
  blaze.inputs[0].shape = {1, 192, 192, 3};
  EXPECT_NE(messageOf([&] { recogniseModel(blaze, "b"); }), "(no error)");

  OnnxInterface yunet{{{"input", {1, 3, -1, -1}}}, {}};
  for (const char* kind : {"cls_", "obj_", "bbox_", "kps_"})
    for (const char* s : {"8", "16", "32"}) yunet.outputs.push_back({std::string(kind) + s, {1, -1, 1}});
  EXPECT_EQ(recogniseModel(yunet, "y").family, CnnFamily::yunet);
  // The 2021 release's outputs (loc, conf, iou) are another layout.
  OnnxInterface old{{{"input", {1, 3, 120, 160}}}, {{"loc", {-1, 14}}, {"conf", {-1, 2}}, {"iou", {-1, 1}}}};
  EXPECT_NE(messageOf([&] { recogniseModel(old, "old.onnx"); }).find("loc [?, 14], conf [?, 2], iou [?, 1]"),
            std::string::npos);
}

TEST(ModelFiles, Sha256OfKnownTexts) {
  const auto hex = [](const std::string& text) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the last block.
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  // The processor's instructions (where it has them) and the plain code agree
  // on every length around the block and padding edges.
  std::string bytes;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) bytes += char((seed = seed * 1103515245u + 12345u) >> 24);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ASSERT_EQ(sha256Hex(p, n), sha256HexPortable(p, n)) << n;
  }
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ModelFolders : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ovalface_models_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  fs::path root_;
};

TEST_F(ModelFolders, FoldersInOrderKnownNamesFirstAndDigestsChecked) {
  ScopedEnv models("OVALFACE_MODELS", (root_ / "a").string() + "::" + (root_ / "b").string());
  ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
  const std::vector<ModelFolder> folders = modelFolders();
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0].path, (root_ / "a").string());
  EXPECT_EQ(folders[1].path, (root_ / "b").string());
  EXPECT_EQ(folders[2].path, (root_ / "data" / "ovalface" / "models").string());
  EXPECT_EQ(folders[2].origin, "$XDG_DATA_HOME");

  const ModelFamily& yunet = modelFamily(CnnFamily::yunet);
  EXPECT_FALSE(findModel(yunet));
  EXPECT_NE(missingModelText(yunet).find("no YuNet model in " + (root_ / "a").string() + ", "), std::string::npos);
  write(root_ / "b" / "face_detection_yunet_2023mar.onnx", "x");
  write(root_ / "a" / "My_YuNet.ONNX", "x");
  write(root_ / "a" / "yunet.txt", "x");
  const std::vector<FoundModel> found = findModels(yunet);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, (root_ / "a" / "My_YuNet.ONNX").string());  // the first folder wins
  EXPECT_EQ(found[1].known, &yunet.known[0]);

  // A published BlazeFace name whose bytes differ is found but not used.
  const ModelFamily& blaze = modelFamily(CnnFamily::blazeface);
  write(root_ / "a" / blaze.known[0].file, "not the model");
  ASSERT_EQ(findModels(blaze).size(), 1u);
  EXPECT_FALSE(findModels(blaze)[0].digestMatches());
  EXPECT_FALSE(findModel(blaze));
}

}  // namespace
