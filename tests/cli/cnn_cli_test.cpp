// find, eval and models with the CNN detectors: landmarks in the JSON and on
// --src-out, the models folders, the default detector, and their options'
// mistakes. The YuNet-shaped model is make_cnn_models.py's.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "picture/image_file.h"
#include "tests/cli/cli_run.h"

namespace {

const QString kYunetLike = QString(OVALFACE_TEST_CNN_MODELS) + "/yunet_like.onnx";

class CliCnn : public CliTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFile::exists(kYunetLike)) << "make_cnn_models.py did not run";
    // Models only where the test puts them.
    QDir(dir_.path()).mkpath("models");
    QDir(dir_.path()).mkpath("data");
    saved_ = {qgetenv("OVALFACE_MODELS"), qgetenv("XDG_DATA_HOME")};
    qputenv("OVALFACE_MODELS", path("models").toUtf8());
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    // Black with one block the model scores 1 at stride 8 (box 2,12 16 x 20).
    Bitmap blocks(100, 70);
    for (int y = 16; y <= 23; ++y)
      for (int x = 8; x <= 15; ++x) blocks.setPixel(x, y, rgb(255, 255, 0));
    saveBitmap(blocks, str("blocks.bmp").c_str());
  }
  void TearDown() override {
    qputenv("OVALFACE_MODELS", saved_.first);
    qputenv("XDG_DATA_HOME", saved_.second);
  }
  QJsonObject json(const CliRun& r) const { return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object(); }
  std::pair<QByteArray, QByteArray> saved_;
};

TEST_F(CliCnn, LandmarksAreInTheJsonOfTheDetectorsThatMarkThem) {
  const CliRun yunet = run({"find", "blocks.bmp", "--detector", "yunet", "--model", kYunetLike});
  ASSERT_EQ(yunet.exitCode, 0) << yunet.err;
  const QJsonArray faces = json(yunet)["faces"].toArray();
  ASSERT_EQ(faces.size(), 1);
  const QJsonObject face = faces[0].toObject();
  EXPECT_EQ(face.keys(), (QStringList{"box", "detector", "height", "landmarks", "radius", "score", "x", "y"}));
  const QJsonArray points = face["landmarks"].toArray();
  ASSERT_EQ(points.size(), 5);
  EXPECT_EQ(points[0].toArray(), (QJsonArray{8.8, 17.6}));
  EXPECT_EQ(points[2].toArray(), (QJsonArray{12, 20}));
  EXPECT_NE(yunet.out.find("\"landmarks\":[[8.8,17.6],[15.2,17.6],[12,20],[9.6,22.4],[14.4,23.2]],\"detector\":\"yunet\""),
            std::string::npos)
      << yunet.out;
  // The detectors without landmarks have no such key.
  const CliRun hog = run({"find", "blocks.bmp", "--detector", "haar"});
  ASSERT_EQ(hog.exitCode, 0) << hog.err;
  EXPECT_EQ(hog.out.find("landmarks"), std::string::npos);
}

TEST_F(CliCnn, LandmarksAreDrawnOnTheSourcePicture) {
  const CliRun r = run({"find", "blocks.bmp", "--detector", "yunet", "--model", kYunetLike, "--src-out", "out.bmp",
                        "--landmarks"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bitmap drawn = load("out.bmp");
  EXPECT_EQ(drawn.pixel(12, 20), rgb(0, 255, 0));  // the nose point, 12,20
  EXPECT_EQ(drawn.pixel(12, 22), rgb(0, 255, 0));
  const CliRun plain = run({"find", "blocks.bmp", "--detector", "yunet", "--model", kYunetLike, "--src-out", "plain.bmp"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(load("plain.bmp").pixel(12, 22), rgb(0, 255, 0));
}

TEST_F(CliCnn, TheDefaultIsYunetWhenItsModelIsFound) {
  const CliRun before = run({"find", "--help"});
  EXPECT_NE(before.out.find("Without --detector: hog, since no YuNet model in " + str("models")), std::string::npos)
      << before.out;
  const CliRun noModel = run({"find", "blocks.bmp", "--detector", "yunet"});
  EXPECT_EQ(noModel.exitCode, 1);
  EXPECT_NE(noModel.err.find("No YuNet model in " + str("models") + ", " + str("data/ovalface/models")),
            std::string::npos)
      << noModel.err;

  ASSERT_TRUE(QFile::copy(kYunetLike, path("models/yunet_like.onnx")));
  const CliRun after = run({"find", "--help"});
  EXPECT_NE(after.out.find("yunet, since its model"), std::string::npos) << after.out;
  const CliRun found = run({"find", "blocks.bmp"});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(json(found)["faces"].toArray()[0].toObject()["detector"].toString(), "yunet");
  const CliRun models = run({"models"});
  ASSERT_EQ(models.exitCode, 0) << models.err;
  EXPECT_NE(models.out.find("  in use: " + str("models/yunet_like.onnx")), std::string::npos) << models.out;
  EXPECT_NE(models.out.find("face_detection_back_256x256_barracuda.onnx SHA-256 427cbbe0"), std::string::npos);
}

// The network's module brings OpenCV's core, imgproc and dnn, never imgcodecs
// (about 70 ms and 139 libraries more for every run).
TEST_F(CliCnn, TheModuleLoadsNoPictureCodecsOfOpenCv) {
  qputenv("LD_DEBUG", "files");
  const CliRun r = run({"find", "blocks.bmp", "--detector", "yunet", "--model", kYunetLike});
  qunsetenv("LD_DEBUG");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("libopencv_dnn"), std::string::npos);
  EXPECT_EQ(r.err.find("libopencv_imgcodecs"), std::string::npos);
}

TEST_F(CliCnn, OptionMistakesAreUsageErrors) {
  const std::pair<QStringList, std::string> cases[] = {
      {{"find", "blocks.bmp", "--detector", "hog", "--model", kYunetLike},
       "--model is an option of --detector yunet or blazeface"},
      {{"find", "blocks.bmp", "--detector", "yunet", "--floor", "1.5"}, "--floor must be a score from 0 to 1"},
      {{"find", "blocks.bmp", "--detector", "yunet", "--landmarks"},
       "--landmarks draws on the --src-out picture: give --src-out"},
      {{"eval", "a.txt", "--root", ".", "--detector", "hog,yunet,blazeface", "--model", "m.onnx"},
       "--model FILE needs one CNN detector (one with --model) in --detector"},
      {{"eval", "a.txt", "--root", ".", "--detector", "yunet", "--model", "haar=m.onnx"},
       "--model names haar, which is not a CNN detector of --detector"},
      {{"eval", "a.txt", "--root", ".", "--detector", "hog", "--floor", "0.4"},
       "--floor is an option of --detector yunet or blazeface"},
      // What a detector cannot give is refused before any work.
      {{"find", "blocks.bmp", "--detector", "hog", "--src-out", "x.png", "--landmarks"},
       "--landmarks: the hog detector gives no landmarks"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind("ovalface-cli: " + message, 0), 0u) << r.err;
  }
}

TEST_F(CliCnn, EvalTakesEachCnnsModel) {
  write("faces.txt", "blocks\n1\n13.0 8.0 1.570796 10.0 22.0 1\n");
  const CliRun r = run({"eval", "faces.txt", "--root", dir_.path(), "--detector", "haar,yunet", "--model",
                        "yunet=" + kYunetLike});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"detector\":\"yunet\""), std::string::npos) << r.out;
}

// --fit-ellipse on a CNN: the rule in use is the one the model's description
// gives, and a description the fit writes is the rule the detector then uses.
TEST_F(CliCnn, EllipseFitStartsFromTheModelsDescriptionAndWritesTheNextOne) {
  ASSERT_TRUE(QFile::copy(kYunetLike, path("models/face.onnx")));
  write("models/face.onnx.json", R"({"ellipse": {"down": 0.1, "halfWidth": 0.3, "halfHeight": 0.4}, "floor": 0.5})");
  // The face as a rule of the grid makes it from the block's box (2,12 16 x 20).
  write("faces.txt", "blocks\n1\n11 8 1.5707963 10 23 1\n");
  const QStringList fit{"eval", "faces.txt", "--root", dir_.path(), "--ext", "bmp", "--detector", "yunet",
                        "--model", path("models/face.onnx"), "--fit-ellipse"};
  const CliRun first = run(fit + QStringList{"--write-description", path("models/face.onnx.json")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The fit's line is the last.
  const auto lastLine = [](const std::string& out) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(out.rfind('\n', out.size() - 2) + 1))).object();
  };
  const QJsonObject line = lastLine(first.out);
  const QJsonObject inUse = line["in_use"].toObject(), fitted = line["ellipse_fit"].toObject();
  EXPECT_EQ(inUse["halfWidth"].toDouble(), 0.3);
  EXPECT_EQ(inUse["matched"].toInt(), 0);
  EXPECT_EQ(fitted["matched"].toInt(), 1);
  EXPECT_EQ(fitted["worst_overlap"].toDouble(), 1.0);

  const CliRun second = run(fit);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const QJsonObject again = lastLine(second.out)["in_use"].toObject();
  for (const char* factor : {"down", "halfWidth", "halfHeight", "matched", "worst_overlap"})
    EXPECT_EQ(again[factor], fitted[factor]) << factor;
}

}  // namespace
