// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/time_plot.h"

namespace quern::viewer {

void TimePlot::PaintFrame(const QPalette& pal) {
  const QColor base = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
  QColor grid = text;
  grid.setAlphaF(0.18f);
  setBackground(base);
  axisRect()->setBackground(base);
  for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
    axis->setBasePen(QPen(text));
    axis->setTickPen(QPen(text));
    axis->setSubTickPen(QPen(text));
    axis->setTickLabelColor(text);
    axis->setLabelColor(text);
    axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    axis->grid()->setZeroLinePen(QPen(grid));
  }
  legend->setBrush(base);
}

void TimePlot::mousePressEvent(QMouseEvent* event) {
  setSelectionRectMode((event->modifiers() & Qt::ShiftModifier) ? QCP::srmZoom : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void TimePlot::wheelEvent(QWheelEvent* event) {
  // Ctrl+wheel: the values instead of the time.
  axisRect()->setRangeZoom((event->modifiers() & Qt::ControlModifier) ? Qt::Vertical : Qt::Horizontal);
  QCustomPlot::wheelEvent(event);
}

void TimePlot::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  FitAll();
}

}  // namespace quern::viewer
