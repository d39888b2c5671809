#pragma once
// Which scroll bars the main window shows for a scroll range: a bar in each
// direction in which the range exceeds the client area. The vertical bar is
// decided first and the width it takes narrows the area before the horizontal
// bar is decided; the horizontal bar does not send the vertical one back.
#include <QSize>

struct ScrollBars {
  bool horizontal = false;
  bool vertical = false;
  friend bool operator==(const ScrollBars&, const ScrollBars&) = default;
};

constexpr ScrollBars scrollBarsFor(QSize range, QSize client, int barExtent) {
  ScrollBars bars;
  bars.vertical = range.height() > client.height();
  const int width = client.width() - (bars.vertical ? barExtent : 0);
  bars.horizontal = range.width() > width;
  return bars;
}
