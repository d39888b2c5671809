#include "ui/image_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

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

// A zoom this close to 1:1 is 1:1, so that zooming in and out again comes back
// to the picture's own pixels.
double snapped(double zoom) { return std::abs(zoom - 1) < 1e-6 ? 1.0 : zoom; }

// `image` at half its size (rounded up), each pixel the mean of the 2 x 2 it covers.
QImage halved(const QImage& image) {
  const QImage in = image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGB32 ||
                            image.format() == QImage::Format_ARGB32_Premultiplied
                        ? image
                        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int bytes = in.format() == QImage::Format_RGB888 ? 3 : 4;
  const int w = in.width(), h = in.height();
  QImage out((w + 1) / 2, (h + 1) / 2, in.format());
  for (int y = 0; y < out.height(); ++y) {
    const uchar* a = in.constScanLine(2 * y);
    const uchar* b = in.constScanLine(std::min(2 * y + 1, h - 1));
    uchar* o = out.scanLine(y);
    for (int x = 0; x < out.width(); ++x) {
      const int x0 = 2 * x * bytes, x1 = std::min(2 * x + 1, w - 1) * bytes;
      for (int c = 0; c < bytes; ++c) o[x * bytes + c] = uchar((a[x0 + c] + a[x1 + c] + b[x0 + c] + b[x1 + c] + 2) / 4);
    }
  }
  return out;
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
  levels_.clear();
  marks_.clear();
  note_.clear();
  legend_ = QImage();
  dragging_ = false;
  fit_ = fit_ || fitNew_;
  if (fit_) zoom_ = fittedZoom();
  // A zoom below the new picture's fitted size would only shrink it further.
  zoom_ = std::max(zoom_, std::min(1.0, fittedZoom()));
  updateCursor();
  update();
  emit pictureShown();
}

void ImageView::updateCursor() {
  if (pannable())
    setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  else
    unsetCursor();
}

// ---- zoom and offset ------------------------------------------------------------

double ImageView::fittedZoom() const {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return 1;
  return std::min({1.0, double(width()) / picture_.width(), double(height()) / picture_.height()});
}

QPointF ImageView::largestOffset() const {
  return {std::max(0.0, picture_.width() - width() / zoom_),
          std::max(0.0, picture_.height() - height() / zoom_)};
}

bool ImageView::pannable() const {
  const QPointF most = largestOffset();
  // Less than a screen pixel of play is no play.
  return most.x() * zoom_ >= 1 || most.y() * zoom_ >= 1;
}

QRect ImageView::visiblePart() const {
  return QRectF(offset_, QSizeF(size()) / zoom_).toAlignedRect().intersected(picture_.rect());
}

void ImageView::setOffset(QPoint offset) { setOffsetF(offset); }

void ImageView::setOffsetF(QPointF offset) {
  const QPointF most = largestOffset();
  const QPointF clamped(std::clamp(offset.x(), 0.0, most.x()), std::clamp(offset.y(), 0.0, most.y()));
  if (clamped == offset_) return;
  offset_ = clamped;
  update();
  emit panned(offset_.toPoint());
}

void ImageView::zoomAround(double zoom, QPointF anchor) {
  const QPointF under = offset_ + anchor / zoom_;  // the picture point under the anchor stays there
  zoom_ = snapped(zoom);
  const QPointF most = largestOffset();
  QPointF wanted = under - anchor / zoom_;
  if (zoom_ == 1) wanted = wanted.toPoint();  // 1:1 shows whole pixels
  offset_ = {std::clamp(wanted.x(), 0.0, most.x()), std::clamp(wanted.y(), 0.0, most.y())};
  updateCursor();
  update();
  emit zoomed(zoom_);
  emit panned(offset_.toPoint());
}

void ImageView::setFitToView(bool fit) {
  fit_ = fitNew_ = fit;
  zoomAround(fit ? fittedZoom() : 1.0, QPointF(width() / 2.0, height() / 2.0));
}

void ImageView::zoomBy(double factor, QPointF anchor) {
  const double least = std::min(1.0, fittedZoom());
  fit_ = false;
  zoomAround(std::clamp(zoom_ * factor, least, kLargestZoom), anchor);
}

void ImageView::resizeEvent(QResizeEvent*) {
  if (fit_) zoom_ = fittedZoom();
  setOffsetF(offset_);
  updateCursor();
}

// ---- drawing ----------------------------------------------------------------------

void ImageView::drawPicture(QPainter& painter) const {
  if (picture_.isNull()) return;
  if (zoom_ == 1) {
    painter.drawImage(QPoint(0, 0), picture_, QRect(offset_.toPoint(), size()).intersected(picture_.rect()));
  } else if (zoom_ < 1) {
    // From the halved copy nearest above the zoom, smoothed over at most a
    // factor of two: quick at every zoom, and thin lines of an edge map stay visible.
    int k = 0;
    while (std::ldexp(1.0, -(k + 1)) >= zoom_ && level(k).width() > 1 && level(k).height() > 1) ++k;
    const QImage& from = level(k);
    const double sx = double(from.width()) / picture_.width(), sy = double(from.height()) / picture_.height();
    const QRectF part = QRectF(offset_, QSizeF(size()) / zoom_).intersected(QRectF(picture_.rect()));
    const QRectF target((part.topLeft() - offset_) * zoom_, part.size() * zoom_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, from, QRectF(part.x() * sx, part.y() * sy, part.width() * sx, part.height() * sy));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  } else {
    // Enlarged: each picture pixel a square of screen pixels (no smoothing).
    const QRectF source = QRectF(offset_, QSizeF(size()) / zoom_).intersected(QRectF(picture_.rect()));
    const QRectF target((source.topLeft() - offset_) * zoom_, source.size() * zoom_);
    painter.drawImage(target, picture_, source);
  }
}

void ImageView::drawOverlays(QPainter& painter) const {
  if (!legend_.isNull()) painter.drawImage(QPoint(4, height() - legend_.height() - 4), legend_);
  if (note_.isEmpty()) return;
  QFont font = this->font();
  font.setPixelSize(14);
  font.setBold(true);
  painter.setFont(font);
  const QRect room(12, 10, width() - 24, height() - 20);
  const QRect text = painter.boundingRect(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 180));
  painter.drawRoundedRect(text.adjusted(-6, -4, 6, 4), 4, 4);
  painter.setPen(Qt::white);
  painter.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note_);
}

const QImage& ImageView::level(int k) const {
  if (k == 0) return picture_;
  while (int(levels_.size()) < k) levels_.push_back(halved(levels_.empty() ? picture_ : levels_.back()));
  return levels_[std::size_t(k - 1)];
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawPicture(painter);
  drawOverlays(painter);
}

QImage ImageView::snapshot() const {
  const QRect visible = visiblePart();
  if (visible.isEmpty()) return {};
  if (zoom_ == 1) return picture_.copy(visible);
  // The covered part of the view, drawn as paintEvent draws it.
  const QSize covered(std::min(width(), int(std::lround((picture_.width() - offset_.x()) * zoom_))),
                      std::min(height(), int(std::lround((picture_.height() - offset_.y()) * zoom_))));
  if (covered.isEmpty()) return {};
  QImage out(covered, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter painter(&out);
  drawPicture(painter);
  return out;
}

QImage ImageView::rendered() { return grab().toImage(); }

void ImageView::setNote(const QString& note) {
  note_ = note;
  update();
}

void ImageView::setLegend(const QImage& legend) {
  legend_ = legend;
  update();
}

// ---- the mouse --------------------------------------------------------------------

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pannable()) return QWidget::mousePressEvent(event);
  dragging_ = true;
  dragStart_ = event->position().toPoint();
  dragStartOffset_ = offset_;
  updateCursor();
  event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseMoveEvent(event);
  setOffsetF(dragStartOffset_ - QPointF(event->position().toPoint() - dragStart_) / zoom_);
  event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  updateCursor();
  event->accept();
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  emit fitToggleRequested();
  event->accept();
}

void ImageView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers().testFlag(Qt::ControlModifier)) {
    // Ctrl+wheel zooms around the pointer: a notch (120 eighths of a degree) by a quarter.
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta != 0 && !picture_.isNull()) zoomBy(std::pow(1.25, delta / 120.0), event->position());
    return event->accept();
  }
  // A picture that fits leaves the wheel to the window, as before.
  if (!pannable()) return event->ignore();
  // A notch (120 eighths of a degree) moves 60 screen pixels; touchpads give pixels.
  QPoint step = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
  if (event->modifiers().testFlag(Qt::ShiftModifier) && step.x() == 0) step = {step.y(), 0};
  // A picture that only overflows sideways takes the plain wheel sideways.
  if (step.x() == 0 && largestOffset().y() * zoom_ < 1) step = {step.y(), 0};
  setOffsetF(offset_ - QPointF(step) / zoom_);
  // Taken even at the end of the picture: the window must not scroll instead.
  event->accept();
}

// ---- the tooltip ------------------------------------------------------------------

QString ImageView::currentToolTip(std::optional<QPoint> pointer) const {
  QString text = toolTip();
  if (!picture_.isNull() && zoom_ != 1)
    text += QString("\nShown at %1 % (%2).")
                .arg(zoom_ * 100, 0, 'f', zoom_ < 0.1 ? 1 : 0)
                .arg(fit_ ? "fitted" : "zoomed");
  if (!note_.isEmpty()) text += "\n" + note_;
  const QRect view = QRectF(offset_, QSizeF(size()) / zoom_).toAlignedRect();
  if (pointer) {
    const QPointF at = offset_ + QPointF(*pointer) / zoom_;
    for (const Mark& mark : marks_)
      if (QRectF(mark.bounds).contains(at)) text += "\nHere: " + mark.what + ".";
  }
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
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = currentToolTip(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}
