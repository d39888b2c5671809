#include "ui/image_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "picture/image_file.h"

namespace {

// Where `part` lies as seen from `view`: "above", "below and to the left"...
QString direction(const QRect& part, const QRect& view) {
  QStringList words;
  if (part.bottom() < view.top()) words << "above";
  if (part.top() > view.bottom()) words << "below";
  if (part.right() < view.left()) words << "to the left";
  if (part.left() > view.right()) words << "to the right";
  return words.join(" and ");
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
}

void ImageView::showBitmap(const Bitmap& image) {
  picture_ = toQImage(image);
  pictureChanged();
}

void ImageView::showImage(const QImage& image) {
  // copy() detaches, so the view keeps its own pixels.
  picture_ = image.isNull() ? QImage() : image.copy();
  pictureChanged();
}

void ImageView::pictureChanged() {
  offset_ = {0, 0};
  marks_.clear();
  dragging_ = false;
  if (pannable())
    setCursor(Qt::OpenHandCursor);
  else
    unsetCursor();
  update();
}

QImage ImageView::snapshot() const {
  const QRect visible = QRect(offset_, size()).intersected(picture_.rect());
  return visible.isEmpty() ? QImage() : picture_.copy(visible);
}

QPoint ImageView::largestOffset() const {
  return {std::max(0, picture_.width() - width()), std::max(0, picture_.height() - height())};
}

bool ImageView::pannable() const {
  const QPoint most = largestOffset();
  return most.x() > 0 || most.y() > 0;
}

void ImageView::setOffset(QPoint offset) {
  const QPoint most = largestOffset();
  const QPoint clamped(std::clamp(offset.x(), 0, most.x()), std::clamp(offset.y(), 0, most.y()));
  if (clamped == offset_) return;
  offset_ = clamped;
  update();
  emit panned(offset_);
}

void ImageView::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), picture_, QRect(offset_, size()).intersected(picture_.rect()));
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pannable()) return QWidget::mousePressEvent(event);
  dragging_ = true;
  dragStart_ = event->position().toPoint();
  dragStartOffset_ = offset_;
  setCursor(Qt::ClosedHandCursor);
  event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  setOffset(dragStartOffset_ - (event->position().toPoint() - dragStart_));
  event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
  event->accept();
}

void ImageView::wheelEvent(QWheelEvent* event) {
  // A picture that fits leaves the wheel to the window, as before.
  if (!pannable()) return event->ignore();
  // A notch (120 eighths of a degree) moves 60 pixels; touchpads give pixels.
  QPoint step = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
  if (event->modifiers().testFlag(Qt::ShiftModifier) && step.x() == 0) step = {step.y(), 0};
  // A picture that only overflows sideways takes the plain wheel sideways.
  if (step.x() == 0 && largestOffset().y() == 0) step = {step.y(), 0};
  setOffset(offset_ - step);
  // Taken even at the end of the picture: the window must not scroll instead.
  event->accept();
}

QString ImageView::currentToolTip() const {
  QString text = toolTip();
  const QRect view(offset_, size());
  for (const Mark& mark : marks_) {
    const QRect inPicture = mark.bounds.intersected(picture_.rect());
    if (!inPicture.isEmpty() && view.contains(inPicture)) continue;
    QString where;
    if (inPicture.isEmpty())
      where = "lies outside the picture";
    else if (!view.intersects(inPicture))
      where = "lies " + direction(inPicture, view) + " of this view";
    else
      where = "lies partly outside this view";
    text += "\n" + mark.what + " " + where;
    if (!inPicture.isEmpty()) text += ": drag the picture or turn the wheel (Shift+wheel sideways) to see it";
    text += ".";
  }
  return text;
}

bool ImageView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString text = currentToolTip();
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}
