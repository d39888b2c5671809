// ovalface-eval-plot.so: the ROC picture, drawn with Qt Charts (Qt Widgets),
// in a module so that the command line loads Qt only when it draws one.
#include "eval/roc_plot.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <limits>
#include <memory>

#include "image/runtime_dir.h"
#include "image/user_error.h"

namespace {

// The points of a curve, from the most detections kept to the fewest; the
// threshold at which nothing is kept adds nothing to a plot.
QList<QPointF> curvePoints(const PlottedCurve& c, bool continuous) {
  QList<QPointF> points;
  if (c.faces <= 0) return points;
  for (const RocPoint& r : c.rows) {
    const double tp = (continuous ? r.continuous : r.truePositives) / c.faces;
    points.append(QPointF(r.falsePositives, tp));
  }
  return points;
}

void draw(const std::vector<PlottedCurve>& curves, const std::string& file, int width, int height) {
  // The scene owns the chart, the chart its axes and series.
  auto* chart = new QChart;
  chart->setTitle("ROC: true positive rate against false positives (discrete score solid, continuous dashed)");
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* x = new QValueAxis;
  x->setTitleText("false positives");
  x->setLabelFormat("%.0f");
  auto* y = new QValueAxis;
  y->setTitleText("true positive rate");
  y->setRange(0, 1);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double mostFalse = 10;  // at least 0 to 10: whole numbers on the axis
  // Curves often lie on one another (every point at 0 false positives puts
  // a curve on the y axis): the first detector's are drawn widest, each next
  // one narrower on top of it, every point marked, the continuous curve
  // dashed and lighter; the legend shows each line as drawn.
  const int count = int(curves.size());
  for (int i = 0; i < count; ++i) {
    const PlottedCurve& c = curves[std::size_t(i)];
    const double width = 2 + 2.5 * (count - 1 - i);
    for (const bool continuous : {false, true}) {
      auto* series = new QLineSeries;
      const QList<QPointF> points = curvePoints(c, continuous);
      series->setName(QString::fromStdString(rocCurveLabel(c, continuous)));
      for (const QPointF& p : points) mostFalse = std::max(mostFalse, p.x());
      series->append(points);
      const QColor colour(QString::fromStdString(c.colour));
      QPen pen(continuous ? colour.lighter(140) : colour);
      pen.setWidthF(continuous ? std::max(2.0, width - 1) : width);
      if (continuous) pen.setStyle(Qt::DashLine);
      pen.setCapStyle(Qt::FlatCap);
      series->setPen(pen);
      series->setPointsVisible(true);
      series->setMarkerSize(continuous ? width + 1 : width + 3);
      chart->addSeries(series);
      series->attachAxis(x);
      series->attachAxis(y);
      // The legend tells the two apart: a round swatch for the discrete
      // score's solid line, a square one, lighter, for the continuous dashes.
      for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setShape(continuous ? QLegend::MarkerShapeRectangle : QLegend::MarkerShapeCircle);
    }
  }
  chart->legend()->setAlignment(Qt::AlignRight);
  x->setRange(0, mostFalse);
  x->applyNiceNumbers();
  // The axis starts a little left of 0, so that curves at 0 false positives
  // stand clear of the y axis; the ticks stay on whole numbers from 0.
  const double right = x->max();
  x->setTickType(QValueAxis::TicksDynamic);
  x->setTickAnchor(0);
  x->setTickInterval(std::max(1.0, right / 5));
  x->setRange(-right / 40, right);
  y->setRange(-0.02, 1.02);
  y->setTickType(QValueAxis::TicksDynamic);
  y->setTickAnchor(0);
  y->setTickInterval(0.25);
  // The chart laid out at the picture's size in a scene of its own (a view
  // that is never shown would keep the chart at its first, tiny layout).
  QGraphicsScene scene;
  scene.addItem(chart);
  chart->setGeometry(QRectF(0, 0, width, height));
  QCoreApplication::processEvents();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
  }
  if (!image.save(QFile::decodeName(file.c_str())))
    throw UserError("Cannot write the ROC picture " + file);
}

void plot(const std::vector<PlottedCurve>& curves, const std::string& file, int width, int height) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    draw(curves, file, width, height);
    return;
  }
  if (QCoreApplication::instance())
    throw UserError("The ROC picture needs a widget application, and another kind is running");
  // Charts are widgets: they need an application object, here on the
  // offscreen platform whatever display there is.
  // (The application takes the platform option out of argv: fresh each time.)
  int argc = 3;
  char name[] = "ovalface", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  provideRuntimeDir();
  QApplication app(argc, argv);
  draw(curves, file, width, height);
}

}  // namespace

// The module's entry (see roc_plot_loader.cpp): 0 done, 1 UserError (message).
extern "C" __attribute__((visibility("default"))) int ovalface_roc_plot(
    const std::vector<PlottedCurve>* curves, const char* file, int width, int height, std::string* message) {
  try {
    plot(*curves, file, width, height);
    return 0;
  } catch (const std::exception& e) {
    *message = e.what();
    return 1;
  }
}
