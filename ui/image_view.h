#pragma once
// A picture view: shows a snapshot of an image unscaled from its top-left
// corner, clipped to the view; where the picture ends the parent's background
// shows through, and an empty picture draws nothing.
#include <QImage>
#include <QWidget>

#include "image/bitmap.h"

class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Takes a snapshot now: later writes to `image` do not show until it is shown again.
  void showBitmap(const Bitmap& image);
  void showImage(const QImage& image);

  // The snapshot (only the part that fits the view); null when nothing is shown.
  const QImage& snapshot() const { return snapshot_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage snapshot_;
};
