#pragma once
// A picture view: shows a snapshot of an image from its top-left corner,
// clipped to the view; where the picture ends the parent's background shows
// through, and an empty picture draws nothing.
//
// Pictures are shown 1:1 unless asked otherwise: fitted (shrunk until the whole
// picture shows, never enlarged) or zoomed with Ctrl+wheel around the pointer.
// A picture larger than the view at its zoom can be panned: drag it with the
// mouse, turn the wheel (up and down) or Shift+wheel (sideways). Every newly
// shown picture starts at the top-left corner again, at the view's zoom (a
// fitted view fits the new picture); nothing else moves it. Panning moves the
// picture inside the view only, never the window's own scroll bars.
//
// Over the picture the view can carry a note (one line of text at its top-left
// corner, also added to its tooltip) and a legend (a small picture at its
// bottom-left corner); neither is part of picture() or snapshot(), and a newly
// shown picture clears both.
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "image/bitmap.h"

class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Takes a snapshot now: later writes to `image` do not show until it is shown again.
  // Both start at the top-left corner and clear the marks, the note and the legend.
  void showBitmap(const Bitmap& image);
  void showImage(const QImage& image);

  // The whole picture shown; null when nothing is shown.
  const QImage& picture() const { return picture_; }
  // The part in view, as drawn now at the view's zoom (without note and
  // legend); null when nothing is shown.
  QImage snapshot() const;

  // The picture's point at the view's top-left corner.
  QPoint offset() const { return offset_.toPoint(); }
  // Moves the picture in the view, kept where the view stays covered as far as the picture reaches.
  void setOffset(QPoint offset);
  bool pannable() const;

  // View pixels per picture pixel: 1 unless fitted or zoomed.
  double zoom() const { return zoom_; }
  static constexpr double kLargestZoom = 16;
  // Fitted: the whole picture shows, shrunk as far as needed (a picture that
  // fits stays 1:1), and every new picture is fitted, even after a zoom by
  // hand. Off: back to 1:1.
  void setFitToView(bool fit);
  // The picture shown is fitted now (a zoom by hand leaves that).
  bool fitsToView() const { return fit_; }
  // Every newly shown picture is fitted.
  bool fitsNewPictures() const { return fitNew_; }
  // At 1:1 and larger than the view: only its top-left part shows.
  bool overflowsAtOneToOne() const { return zoom_ == 1 && pannable(); }
  // Zooms by `factor` keeping the picture point under `anchor` (view
  // coordinates) in place; between the fitted size (or 1:1 when smaller) and
  // kLargestZoom. Leaves the fitted mode.
  void zoomBy(double factor, QPointF anchor);
  // The part of the picture in view, in picture pixels.
  QRect visiblePart() const;

  // One line drawn over the view's top-left corner and added to its tooltip
  // ("No face found ..."); empty for none.
  void setNote(const QString& note);
  const QString& note() const { return note_; }
  // A picture drawn over the view's bottom-left corner (a colour bar legend); null for none.
  void setLegend(const QImage& legend);
  const QImage& legend() const { return legend_; }
  // What the view shows on screen now: picture, note and legend.
  QImage rendered();

  // Places in the picture worth finding again (found ellipses): when one is
  // not wholly in view, the view's tooltip says where it is; the ones under
  // the pointer are named in it too.
  struct Mark {
    QRect bounds;  // picture coordinates
    QString what;  // "The found ellipse (centre 120, 85, half-axes 20 x 23)"
  };
  void setMarks(std::vector<Mark> marks) { marks_ = std::move(marks); }
  const std::vector<Mark>& marks() const { return marks_; }
  // The tooltip as it reads now, with the pointer at `pointer` (view
  // coordinates) when given: the view's own text, the zoom when it is not
  // 1:1, the note, the marks under the pointer and where the marks out of view are.
  QString currentToolTip(std::optional<QPoint> pointer = std::nullopt) const;

 signals:
  void panned(QPoint offset);
  void zoomed(double zoom);
  // A new picture is shown (and fitted when the view fits new pictures).
  void pictureShown();
  // A double click: the window toggles between fitted and 1:1.
  void fitToggleRequested();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void pictureChanged();
  void setOffsetF(QPointF offset);
  // Sets the zoom keeping the picture point under `anchor` (view coordinates) in place.
  void zoomAround(double zoom, QPointF anchor);
  double fittedZoom() const;
  QPointF largestOffset() const;
  void updateCursor();
  // Draws the picture at the view's zoom and offset with the view's top-left at (0, 0).
  void drawPicture(QPainter& painter) const;
  void drawOverlays(QPainter& painter) const;

  QImage picture_;
  QPointF offset_{0, 0};
  double zoom_ = 1;
  bool fit_ = false;
  bool fitNew_ = false;
  // The picture halved k times, for k = 1, 2, ...: made when a zoom below 1 first needs them.
  const QImage& level(int k) const;
  mutable std::vector<QImage> levels_;
  std::vector<Mark> marks_;
  QString note_;
  QImage legend_;
  bool dragging_ = false;
  QPoint dragStart_;          // mouse position where the drag began
  QPointF dragStartOffset_;   // offset then
};
