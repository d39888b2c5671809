// The CNN detectors' detection alone against a plain cv::dnn program doing the
// same work (OpenCV's own helpers for the input: resize, colour order, scale,
// a float copy; the same forward pass and decoder), on the median picture of
// bench/faces (astronaut.png, 512 x 512) and the largest (rocket.png), one
// thread and every core. The models are the ones the program finds
// (OVALFACE_MODELS...); a family without one is skipped. hog beside them.
//   cnn_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "face/dnn/cnn_decode.h"
#include "face/dnn/dnn_detector.h"
#include "face/dnn/model_files.h"
#include "face/registry.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

void ours(benchmark::State& state, const std::string& detector, const std::string& model, const char* picture,
          int threads) {
  const Bitmap src = readPng(kFaces + picture);
  DetectorOptions options;
  options.values.set("model", model);
  options.threads = threads;
  cv::setNumThreads(threads == 0 ? -1 : threads);
  std::unique_ptr<FaceDetector> d = makeDetector(detector, options);
  std::size_t faces = 0;
  for (auto _ : state) faces = d->detect(src).faces.size();
  state.counters["faces"] = double(faces);
}

// BlazeFace as a plain program writes it: the letterboxed picture through
// resize, copyMakeBorder, cvtColor and convertTo, then a 4-D view of it.
void plainBlazeface(benchmark::State& state, const std::string& model, const char* picture, int threads) {
  const Bitmap src = readPng(kFaces + picture);
  cv::setNumThreads(threads == 0 ? -1 : threads);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(model);
  const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
  const int side = model.find("256") != std::string::npos ? 256 : 128;
  const cv::Mat bgr(src.height(), src.width(), CV_8UC3, const_cast<std::uint8_t*>(src.row(0)), src.rowBytes());
  std::size_t faces = 0;
  for (auto _ : state) {
    const Letterbox box = letterbox(src.width(), src.height(), side);
    cv::Mat scaled, square, rgb, input;
    cv::resize(bgr, scaled, cv::Size(box.width, box.height), 0, 0, cv::INTER_AREA);
    cv::copyMakeBorder(scaled, square, box.top, side - box.height - box.top, box.left, side - box.width - box.left,
                       cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    cv::cvtColor(square, rgb, cv::COLOR_BGR2RGB);
    rgb.convertTo(input, CV_32F, 1 / 127.5, -1);
    const int sizes[4] = {1, side, side, 3};
    net.setInput(cv::Mat(4, sizes, CV_32F, input.ptr<float>()));
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    std::vector<OutputTensor> tensors;
    for (std::size_t i = 0; i < outs.size(); ++i) tensors.push_back({names[i], {}, outs[i].ptr<float>(), outs[i].total()});
    faces = blendOverlaps(decodeBlazeface(tensors, side, 0.5f), 0.3f).size();
  }
  state.counters["faces"] = double(faces);
}

// YuNet as a plain program writes it: copyMakeBorder to a multiple of 32 and
// blobFromImage.
void plainYunet(benchmark::State& state, const std::string& model, const char* picture, int threads) {
  const Bitmap src = readPng(kFaces + picture);
  cv::setNumThreads(threads == 0 ? -1 : threads);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(model);
  const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
  const cv::Mat bgr(src.height(), src.width(), CV_8UC3, const_cast<std::uint8_t*>(src.row(0)), src.rowBytes());
  std::size_t faces = 0;
  for (auto _ : state) {
    const int w = (src.width() + 31) / 32 * 32, h = (src.height() + 31) / 32 * 32;
    cv::Mat padded;
    cv::copyMakeBorder(bgr, padded, 0, h - src.height(), 0, w - src.width(), cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    net.setInput(cv::dnn::blobFromImage(padded));
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    std::vector<OutputTensor> tensors;
    for (std::size_t i = 0; i < outs.size(); ++i) tensors.push_back({names[i], {}, outs[i].ptr<float>(), outs[i].total()});
    faces = suppressOverlaps(decodeYunet(tensors, w, h, 0.5f), 0.3f).size();
  }
  state.counters["faces"] = double(faces);
}

// Two pictures of different sizes in turn (astronaut 512 x 512, rocket 640 x
// 448 padded) through one network: what OpenCV's setting the network up again
// for each new input size costs, against one size (a network kept per size
// would be worth it only if this were much slower).
void alternating(benchmark::State& state, const std::string& model, bool plain) {
  const Bitmap pictures[] = {readPng(kFaces + "astronaut.png"), readPng(kFaces + "rocket.png")};
  cv::setNumThreads(1);
  DetectorOptions options;
  options.values.set("model", model);
  options.threads = 1;
  std::unique_ptr<FaceDetector> d = makeDetector("yunet", options);
  cv::dnn::Net net = cv::dnn::readNetFromONNX(model);
  const std::vector<std::string> names = net.getUnconnectedOutLayersNames();
  std::size_t i = 0;
  for (auto _ : state) {
    const Bitmap& src = pictures[i++ % 2];
    if (!plain) {
      benchmark::DoNotOptimize(d->detect(src).faces.size());
      continue;
    }
    const cv::Mat bgr(src.height(), src.width(), CV_8UC3, const_cast<std::uint8_t*>(src.row(0)), src.rowBytes());
    const int w = (src.width() + 31) / 32 * 32, h = (src.height() + 31) / 32 * 32;
    cv::Mat padded;
    cv::copyMakeBorder(bgr, padded, 0, h - src.height(), 0, w - src.width(), cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    net.setInput(cv::dnn::blobFromImage(padded));
    std::vector<cv::Mat> outs;
    net.forward(outs, names);
    std::vector<OutputTensor> tensors;
    for (std::size_t k = 0; k < outs.size(); ++k) tensors.push_back({names[k], {}, outs[k].ptr<float>(), outs[k].total()});
    benchmark::DoNotOptimize(suppressOverlaps(decodeYunet(tensors, w, h, 0.5f), 0.3f).size());
  }
}

void hog(benchmark::State& state, const char* picture, int threads) {
  const Bitmap src = readPng(kFaces + picture);
  DetectorOptions options;
  options.threads = threads;
  std::unique_ptr<FaceDetector> d = makeDetector("hog", options);
  std::size_t faces = 0;
  for (auto _ : state) faces = d->detect(src).faces.size();
  state.counters["faces"] = double(faces);
}

int registerAll() {
  for (const FoundModel& m : findModels(modelFamily(CnnFamily::yunet))) {
    const std::string name = "yunet/" + m.path.substr(m.path.find_last_of('/') + 1) + "/two sizes in turn";
    benchmark::RegisterBenchmark((name + "/ours").c_str(), alternating, m.path, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/plain cv::dnn").c_str(), alternating, m.path, true)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* picture : {"astronaut.png", "rocket.png"})
    for (const int threads : {1, 0}) {
      const std::string tail = std::string("/") + picture + (threads ? "/1 thread" : "/every core");
      benchmark::RegisterBenchmark(("hog" + tail).c_str(), hog, picture, threads)->Unit(benchmark::kMillisecond);
      for (const ModelFamily& family : modelFamilies())
        for (const FoundModel& m : findModels(family)) {
          if (!m.digestMatches()) continue;
          const std::string file = m.path.substr(m.path.find_last_of('/') + 1);
          const std::string name = std::string(family.name) + "/" + file;
          benchmark::RegisterBenchmark((name + "/ours" + tail).c_str(), ours, family.name, m.path, picture, threads)
              ->Unit(benchmark::kMillisecond);
          if (std::string(family.name) == "blazeface")
            benchmark::RegisterBenchmark((name + "/plain cv::dnn" + tail).c_str(), plainBlazeface, m.path, picture,
                                         threads)
                ->Unit(benchmark::kMillisecond);
          else
            benchmark::RegisterBenchmark((name + "/plain cv::dnn" + tail).c_str(), plainYunet, m.path, picture,
                                         threads)
                ->Unit(benchmark::kMillisecond);
        }
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
