// Bitmap input and output: decoding from memory, loading from and saving to
// files, on the photo-sized picture (bytes per second are the file's bytes) and
// on a 3.5 KB file whose header claims 3,473,504 x 72 pixels.
#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <fstream>

#include "bench/bench_pictures.h"
#include "image/bmp.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

// The photo stored with `bits` per pixel: 24 as is, 8 and 4 through a grey palette.
std::vector<std::uint8_t> photoFile(int width, int height, int bits) {
  const Bitmap photo = samplePhoto(width, height);
  std::vector<std::uint8_t> file = encodeBmp24(photo);
  if (bits == 24) return file;
  const int colours = 1 << bits;
  const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
  const std::uint32_t offset = 54 + 4 * colours;
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 54);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
  };
  put32(2, offset + std::uint32_t(stride * height));
  put32(10, offset);
  out[28] = std::uint8_t(bits);
  put32(34, std::uint32_t(stride * height));
  put32(46, std::uint32_t(colours));
  for (int i = 0; i < colours; ++i) {
    const std::uint8_t g = std::uint8_t(i * 255 / (colours - 1));
    out.insert(out.end(), {g, g, g, 0});
  }
  for (int y = height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < width; ++x) {
      const int index = greenOf(photo.pixel(x, y)) * colours / 256;
      if (bits == 8) row[x] = std::uint8_t(index);
      else row[x / 2] |= std::uint8_t(index << ((x & 1) ? 0 : 4));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// 3.5 KB of 4-bit pixel data under a header claiming 3,473,504 x 72 pixels.
std::vector<std::uint8_t> hugeClaimFile() {
  std::vector<std::uint8_t> file = photoFile(64, 64, 4);
  file.resize(3500);
  const std::uint32_t width = 3473504, height = 72;
  for (int i = 0; i < 4; ++i) {
    file[18 + i] = std::uint8_t(width >> (8 * i));
    file[22 + i] = std::uint8_t(height >> (8 * i));
  }
  return file;
}

std::vector<std::uint8_t> benchFile(int kind) {
  switch (kind) {
    case 0: return photoFile(1600, 1200, 24);
    case 1: return photoFile(1600, 1200, 8);
    case 2: return photoFile(1600, 1200, 4);
    default: return hugeClaimFile();
  }
}

const char* kindLabel(int kind) {
  static const char* const labels[] = {"1600x1200 24-bit", "1600x1200 8-bit", "1600x1200 4-bit",
                                       "3.5 KB claiming 3473504x72"};
  return labels[kind];
}

void BM_decodeBmp(benchmark::State& state) {
  const std::vector<std::uint8_t> file = benchFile(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(decodeBmp(file));
  state.SetBytesProcessed(state.iterations() * std::int64_t(file.size()));
  state.SetLabel(kindLabel(int(state.range(0))));
}

void BM_encodeBmp24(benchmark::State& state) {
  const Bitmap photo = samplePhoto(1600, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(encodeBmp24(photo));
  state.SetBytesProcessed(state.iterations() * std::int64_t(photo.rowBytes()) * photo.height());
}

QString writeBenchFile(const QTemporaryDir& dir, const std::vector<std::uint8_t>& bytes) {
  const QString path = dir.filePath("in.bmp");
  std::ofstream(path.toStdString(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// From the file on disk (in the page cache) to the working image.
void BM_loadPicture(benchmark::State& state) {
  QTemporaryDir dir;
  const std::vector<std::uint8_t> bytes = benchFile(int(state.range(0)));
  const QString path = writeBenchFile(dir, bytes);
  for (auto _ : state) benchmark::DoNotOptimize(toBitmap(loadPicture(path)));
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
  state.SetLabel(kindLabel(int(state.range(0))));
}

// What info reads of a file.
void BM_readPictureInfo(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = writeBenchFile(dir, benchFile(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(readPictureInfo(path.toStdString()));
  state.SetLabel(kindLabel(int(state.range(0))));
}

// Writing the working image: range(0) 0 = .bmp, 1 = .png; range(1) as for loading.
void BM_saveBitmap(benchmark::State& state) {
  QTemporaryDir dir;
  const Bitmap image = decodeBmp(benchFile(int(state.range(1))));
  const QString path = dir.filePath(state.range(0) ? "out.png" : "out.bmp");
  for (auto _ : state) saveBitmap(image, path);
  state.SetBytesProcessed(state.iterations() * std::int64_t(image.rowBytes()) * image.height());
  state.SetLabel(std::string(state.range(0) ? "png, " : "bmp, ") + kindLabel(int(state.range(1))));
}

// A copy of the working image, as every operation makes.
void BM_copyBitmap(benchmark::State& state) {
  const Bitmap image = decodeBmp(benchFile(int(state.range(0))));
  for (auto _ : state) {
    Bitmap copy = image;
    benchmark::DoNotOptimize(copy);
  }
  state.SetLabel(kindLabel(int(state.range(0))));
}

}  // namespace

BENCHMARK(BM_decodeBmp)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encodeBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_loadPicture)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_readPictureInfo)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_saveBitmap)->Args({0, 0})->Args({1, 0})->Args({0, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copyBitmap)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
