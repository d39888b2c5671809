#pragma once
// Shared helpers of the window tests.
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/bitmap.h"
#include "image/bmp.h"
#include "ui/Unit1.h"
#include "ui/error_box.h"

// The test program's command line as it was started, Qt's options included.
const std::vector<std::string>& testProgramArguments();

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

// A white picture with a black elliptic ring: something for the detector to find.
inline Bitmap pictureWithRing(int width, int height, int cx, int cy, int a, int b) {
  Bitmap picture(width, height, clWhite);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = double(x - cx) / a, v = double(y - cy) / b;
      const double d = u * u + v * v;
      if (d > 0.85 && d < 1.15) picture.setPixel(x, y, clBlack);
    }
  return picture;
}

// The result labels: centre x, centre y, radius, score.
inline QStringList resultLabels(const TForm1& form) {
  return {form.Label1->text(), form.Label2->text(), form.Label3->text(), form.Label7->text()};
}

// Answers the next modal file dialog (open or save) once it is up, as a user would.
inline void answerDialog(std::function<void(QFileDialog*)> answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      poll->deleteLater();
      poll->stop();
      answer(dialog);
    }
  });
  poll->start(0);
}
