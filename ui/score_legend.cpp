#include "ui/score_legend.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "face/score_picture.h"

int bestScore(const ScoreGrid& grid) {
  if (grid.best.empty()) return 0;
  return std::max<int>(0, *std::max_element(grid.best.begin(), grid.best.end()));
}

QImage scoreLegend(const ScoreScale& scale, const QFont& baseFont) {
  // With a floor, its words take a row of their own under the values: beside
  // the title they ran into it.
  constexpr int kWidth = 300, kMargin = 8;
  const int kHeight = scale.floor ? 66 : 52;
  constexpr int kBarLeft = kMargin, kBarWidth = kWidth - 2 * kMargin, kBarTop = 20, kBarHeight = 10;
  QImage legend(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  legend.fill(Qt::transparent);
  QPainter painter(&legend);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 190));
  painter.drawRoundedRect(legend.rect(), 4, 4);
  painter.setRenderHint(QPainter::Antialiasing, false);

  QFont font = baseFont;
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(kMargin, 3, kBarWidth, 15), Qt::AlignLeft | Qt::AlignVCenter, scale.title);

  // The bar: the score pictures' colours from 0 (left) to the best score (right).
  for (int i = 0; i < kBarWidth; ++i) {
    const TColor c = scoreColour(double(i) / (kBarWidth - 1));
    painter.setPen(QColor(redOf(c), greenOf(c), blueOf(c)));
    painter.drawLine(kBarLeft + i, kBarTop, kBarLeft + i, kBarTop + kBarHeight - 1);
  }

  // Values under the bar: 0, half the best and the best.
  const int labelTop = kBarTop + kBarHeight + 2;
  painter.setPen(Qt::white);
  const QRect labels(kBarLeft, labelTop, kBarWidth, 14);
  painter.drawText(labels, Qt::AlignLeft | Qt::AlignTop, "0");
  if (scale.top > 1) painter.drawText(labels, Qt::AlignHCenter | Qt::AlignTop, QString::number((scale.top + 1) / 2));
  painter.drawText(labels, Qt::AlignRight | Qt::AlignTop, QString::number(scale.top) + " (best)");

  if (!scale.floor) return legend;
  // The floor: a white mark across the bar with its value above it, at the
  // bar's end with an arrow when the picture's best stayed below it.
  const int floor = *scale.floor;
  const bool reached = scale.top > 0 && floor <= scale.top;
  const int x = reached ? kBarLeft + int(double(std::max(floor, 0)) / scale.top * (kBarWidth - 1))
                        : kBarLeft + kBarWidth - 1;
  painter.setPen(QPen(Qt::black, 3));
  painter.drawLine(x, kBarTop - 3, x, kBarTop + kBarHeight + 1);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawLine(x, kBarTop - 3, x, kBarTop + kBarHeight + 1);
  const QString text = reached ? QString("floor %1 (white mark)").arg(floor)
                               : QString("floor %1 \u25B8 none reached it").arg(floor);
  painter.setPen(QColor(255, 220, 120));
  painter.drawText(QRect(kMargin, labelTop + 14, kBarWidth, 15), Qt::AlignRight | Qt::AlignVCenter, text);
  return legend;
}
