#pragma once
// Shared helpers of the window tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "image/bitmap.h"
#include "image/bmp.h"
#include "ui/error_box.h"

// Records every error box instead of showing it, for as long as it lives.
class ErrorBoxRecorder {
 public:
  struct Box {
    QString title;
    QString text;
  };
  ErrorBoxRecorder()
      : previous_(setErrorBoxPresenter([this](const QString& title, const QString& text) {
          boxes.push_back({title, text});
        })) {}
  ~ErrorBoxRecorder() { setErrorBoxPresenter(previous_); }
  ErrorBoxRecorder(const ErrorBoxRecorder&) = delete;
  ErrorBoxRecorder& operator=(const ErrorBoxRecorder&) = delete;

  std::vector<Box> boxes;

 private:
  ErrorBoxPresenter previous_;
};

// A picture whose every pixel differs from its neighbours, so a shifted or
// channel-swapped copy never equals it.
inline Bitmap patternBitmap(int width, int height) {
  Bitmap image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, rgb(std::uint8_t(x * 7 + y), std::uint8_t(x + y * 3), std::uint8_t(x ^ y)));
  return image;
}

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes);
  return path;
}

inline QString writeBmp(const QTemporaryDir& dir, const QString& name, const Bitmap& image) {
  const std::vector<std::uint8_t> bytes = encodeBmp24(image);
  return writeFile(dir, name,
                   QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}
