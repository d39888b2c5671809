// The face detector as the window runs it: Button5Click on a photo-sized
// picture, offscreen. Beside face_bench's DetectionRun on the same pictures it
// shows what the window adds (labels, pumped messages, the views redrawn).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <string>

#include "bench/bench_pictures.h"
#include "ui/Unit1.h"

namespace {

struct Size {
  int width, height;
};
struct Radii {
  int min, max;
};

void button5ClickRun(benchmark::State& state, Size size, Radii radii) {
  const Bitmap photo = samplePhoto(size.width, size.height);
  TForm1 form;
  form.Edit1->setText(QString::number(radii.min));
  form.Edit2->setText(QString::number(radii.max));
  for (auto _ : state) {
    state.PauseTiming();
    form.srcBitmap = photo;
    state.ResumeTiming();
    form.Button5Click();
  }
}

void registerAll() {
  const Size sizes[] = {{640, 480}, {1600, 1200}};
  const Radii ranges[] = {{16, 25}, {16, 40}};
  for (Size size : sizes)
    for (Radii radii : ranges)
      benchmark::RegisterBenchmark(
          ("Button5Click/" + std::to_string(size.width) + "x" + std::to_string(size.height) +
           "/radii:" + std::to_string(radii.min) + "-" + std::to_string(radii.max))
              .c_str(),
          button5ClickRun, size, radii)
          ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
