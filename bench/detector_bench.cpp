// The detectors side by side on every picture of bench/faces, in one run:
// hog (the default: model read once, every core, the best vector level, the
// skin gate), hog without the gate, hog on one thread (with the gate, and
// without it at each vector level), haar and the template rule.
// Detection alone; the picture is decoded before the timing starts and each
// detector is made (its model read) once, as a batch does. hog_model_load/*:
// reading the hog model in dlib's serialised form (deserialise, then build
// the filters' separable terms, as the program once did) against the scan's
// own form the model file holds now.
#include <benchmark/benchmark.h>

#include <dlib/image_processing/frontal_face_detector.h>
#include <fstream>
#include <sstream>
#include <iterator>

#include "face/registry.h"
#include "eval/fddb.h"
#include "face/hog/hog_detector.h"
#include "face/hog/hog_model.h"
#include "face/hog/hog_model_dlib.h"
#include "tests/face/png_read.h"

namespace {

const std::string kFaces = std::string(OVALFACE_SOURCE_DIR) + "/bench/faces/";

std::vector<std::string> pictureNames() {
  std::ifstream in(kFaces + "annotations.txt");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> names;
  for (const AnnotatedPicture& a : parseFddb(text, "annotations.txt")) names.push_back(a.path);
  return names;
}

void runDetector(benchmark::State& state, FaceDetector* detector, const std::string& name) {
  const Bitmap picture = readPng(kFaces + name + ".png");
  std::size_t faces = 0;
  for (auto _ : state) {
    const DetectorResult r = detector->detect(picture);
    faces = r.faces.size();
    benchmark::DoNotOptimize(faces);
  }
  state.counters["faces"] = double(faces);
}

void modelLoadDlibForm(benchmark::State& state) {
  std::ostringstream out;
  dlib::serialize(dlib::get_frontal_face_detector(), out);
  const std::string bytes = out.str();
  for (auto _ : state) {
    std::istringstream in(bytes);
    dlib::frontal_face_detector detector;
    dlib::deserialize(detector, in);
    benchmark::DoNotOptimize(hogModelFromDlib(detector));
  }
}

void modelLoadScanForm(benchmark::State& state) {
  std::ifstream in(hogModelPath(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  for (auto _ : state) benchmark::DoNotOptimize(hogModelFromBytes(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("hog_model_load/dlib_form", modelLoadDlibForm)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("hog_model_load/scan_form", modelLoadScanForm)->Unit(benchmark::kMillisecond);
  static auto hog = makeDetector("hog", DetectorOptions{});
  DetectorOptions ungated;
  ungated.values.set("no-skin-gate", "true");
  static auto hogUngated = makeDetector("hog", ungated);
  DetectorOptions singleGated;
  singleGated.threads = 1;
  static auto hogSingle = makeDetector("hog", singleGated);
  DetectorOptions single;
  single.threads = 1;
  single.values.set("no-skin-gate", "true");
  static auto hogPlain = makeHogDetector(single, VectorLevel::baseline);
  const auto ifSupported = [&](VectorLevel level) {
    return vectorLevelSupported(level) ? makeHogDetector(single, level) : nullptr;
  };
  static auto hogAvx2 = ifSupported(VectorLevel::avx2);
  static auto hogAvx512 = ifSupported(VectorLevel::avx512);
  static auto haar = makeDetector("haar", DetectorOptions{});
  static auto templ = makeDetector("template", DetectorOptions{});
  for (const std::string& name : pictureNames()) {
    for (auto [label, detector] : {std::pair<const char*, FaceDetector*>{"hog", hog.get()},
                                   {"hog_no_skin_gate", hogUngated.get()},
                                   {"hog_1thread", hogSingle.get()},
                                   {"hog_1thread_baseline", hogPlain.get()},
                                   {"hog_1thread_avx2", hogAvx2.get()},
                                   {"hog_1thread_avx512", hogAvx512.get()},
                                   {"haar", haar.get()},
                                   {"template", templ.get()}})
      if (detector)
        benchmark::RegisterBenchmark((std::string(label) + "/" + name).c_str(),
                                   [detector, name](benchmark::State& s) { runDetector(s, detector, name); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
