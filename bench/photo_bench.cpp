// Decoding a 12 Mpx (4000 x 3000) JPEG: the loader's libjpeg-turbo path
// (rows straight into the working image) against Qt's JPEG reader. The JPEG is
// bench/faces/chelsea.png scaled up and written at quality 90 by Qt.
// Bytes per second are the file's bytes.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "picture/image_file.h"
#include "picture/photo.h"
#include "picture/picture.h"

namespace {

const QByteArray& jpeg12Mpx() {
  static const QByteArray bytes = [] {
    const QImage face = toQImage(toBitmap(loadPicture(OVALFACE_SOURCE_DIR "/bench/faces/chelsea.png")));
    const QImage big = face.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!writer.write(big)) out.clear();
    return out;
  }();
  return bytes;
}

void BM_Jpeg12MpxLibjpegTurbo(benchmark::State& state) {
  const QByteArray& file = jpeg12Mpx();
  if (file.isEmpty()) return state.SkipWithError("Qt wrote no JPEG");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                            std::size_t(file.size()));
  for (auto _ : state) {
    Bitmap image = decodePhoto(PictureFormat::Jpeg, bytes, "bench");
    benchmark::DoNotOptimize(image.row(0));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_Jpeg12MpxLibjpegTurbo)->Unit(benchmark::kMillisecond);

// Qt's reader for `format` on the file's bytes, once per iteration.
void readWithQt(benchmark::State& state, const QByteArray& file, const char* format) {
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QImage image = reader.read();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size());
}

void BM_Jpeg12MpxQtReader(benchmark::State& state) {
  const QByteArray& file = jpeg12Mpx();
  if (file.isEmpty()) return state.SkipWithError("Qt wrote no JPEG");
  readWithQt(state, file, "jpeg");
}
BENCHMARK(BM_Jpeg12MpxQtReader)->Unit(benchmark::kMillisecond);

// A photo PNG (bench/faces/grace_hopper.png, 512 x 600 RGB): the loader's
// own path for 8-bit PNGs (libdeflate, rows unfiltered in place) against
// Qt's PNG reader (libpng).
QByteArray photoPng() {
  QFile file(OVALFACE_SOURCE_DIR "/bench/faces/grace_hopper.png");
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

void BM_PngPhotoLoader(benchmark::State& state) {
  const QByteArray file = photoPng();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                            std::size_t(file.size()));
  for (auto _ : state) {
    Bitmap image = decodePhoto(PictureFormat::Png, bytes, "bench");
    benchmark::DoNotOptimize(image.row(0));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * file.size());
}
BENCHMARK(BM_PngPhotoLoader)->Unit(benchmark::kMillisecond);

void BM_PngPhotoQtReader(benchmark::State& state) { readWithQt(state, photoPng(), "png"); }
BENCHMARK(BM_PngPhotoQtReader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
