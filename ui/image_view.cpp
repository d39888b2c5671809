#include "ui/image_view.h"

#include <QPainter>

#include "picture/image_file.h"

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void ImageView::showBitmap(const Bitmap& image) {
  snapshot_ = toQImage(image, size());
  update();
}

void ImageView::showImage(const QImage& image) {
  const QRect visible = QRect(QPoint(0, 0), size()).intersected(image.rect());
  // copy() detaches, so the view keeps its own pixels.
  snapshot_ = visible.isEmpty() ? QImage() : image.copy(visible);
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (snapshot_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, snapshot_);
}
