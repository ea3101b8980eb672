// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the viewer's graphs share: the mouse (wheel zooms the time, Ctrl+wheel the values,
// dragging pans, Shift+drag zooms into a rectangle, a double click fits all) and the
// colours of the frame (background, axes, grid, legend) from a palette.
#include <QPalette>

#include <qcustomplot.h>

namespace quern::viewer {

class TimePlot : public QCustomPlot {
  Q_OBJECT
 public:
  using QCustomPlot::QCustomPlot;
  // Both axes fit everything drawn.
  virtual void FitAll() = 0;

 protected:
  void PaintFrame(const QPalette& palette);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

}  // namespace quern::viewer
