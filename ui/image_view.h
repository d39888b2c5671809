#pragma once
// A picture view: shows a snapshot of an image unscaled, from its top-left
// corner, clipped to the view; where the picture ends the parent's background
// shows through, and an empty picture draws nothing.
//
// A picture larger than the view can be panned: drag it with the mouse, turn
// the wheel (up and down) or Shift+wheel (sideways). Every newly shown picture
// starts at the top-left corner again; nothing else moves it. Panning moves
// the picture inside the view only, never the window's own scroll bars.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

#include "image/bitmap.h"

class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Takes a snapshot now: later writes to `image` do not show until it is shown again.
  // Both start at the top-left corner and clear the marks.
  void showBitmap(const Bitmap& image);
  void showImage(const QImage& image);

  // The whole picture shown; null when nothing is shown.
  const QImage& picture() const { return picture_; }
  // The part in view, as shown now; null when nothing is shown.
  QImage snapshot() const;

  // The picture's point at the view's top-left corner.
  QPoint offset() const { return offset_; }
  // Moves the picture in the view, kept where the view stays covered as far as the picture reaches.
  void setOffset(QPoint offset);
  bool pannable() const;

  // Places in the picture worth finding again (found ellipses): when one is
  // not wholly in view, the view's tooltip says where it is.
  struct Mark {
    QRect bounds;  // picture coordinates
    QString what;  // "The found ellipse (centre 120, 85, half-axes 20 x 23)"
  };
  void setMarks(std::vector<Mark> marks) { marks_ = std::move(marks); }
  const std::vector<Mark>& marks() const { return marks_; }
  // The tooltip as it reads now: the view's own text and where the marks out of view are.
  QString currentToolTip() const;

 signals:
  void panned(QPoint offset);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void pictureChanged();
  QPoint largestOffset() const;

  QImage picture_;
  QPoint offset_{0, 0};
  std::vector<Mark> marks_;
  bool dragging_ = false;
  QPoint dragStart_;        // mouse position where the drag began
  QPoint dragStartOffset_;  // offset then
};
