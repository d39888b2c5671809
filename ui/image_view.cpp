#include "ui/image_view.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

QImage snapshotOf(const Bitmap& image, QSize limit) {
  const int width = std::min(image.width(), limit.width());
  const int height = std::min(image.height(), limit.height());
  if (image.empty() || width <= 0 || height <= 0) return {};
  // The working image stores blue, green, red per pixel: the byte order of BGR888.
  QImage out(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y)
    std::memcpy(out.scanLine(y), image.row(y), std::size_t(width) * 3);
  return out;
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void ImageView::showBitmap(const Bitmap& image) {
  snapshot_ = snapshotOf(image, size());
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
