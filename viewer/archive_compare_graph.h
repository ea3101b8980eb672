// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graph of the archive's comparison: one line per logger for one quantity, over a
// date-time axis (UTC). Wheel zooms the time, Ctrl+wheel the values, dragging pans,
// Shift+drag zooms into a rectangle, a double click fits all, a legend click hides or
// shows a logger. Each view draws the lowest and highest value of every pixel column,
// so years of records replot quickly and no extreme is hidden.
#include <QString>
#include <vector>

#include <qcustomplot.h>

#include "viewer/time_plot.h"

#include "archive/compare.h"

namespace quern::viewer {

class CompareGraph : public TimePlot {
  Q_OBJECT
 public:
  explicit CompareGraph(QWidget* parent = nullptr);

  // Replaces the lines; the value axis is titled axisTitle. keepTime: the time axis stays
  // as it is (another quantity of the same range), else both axes fit the lines.
  void SetSeries(std::vector<archive::TComparedSeries> series, const QString& axisTitle, bool keepTime = false);
  void FitAll() override;

  const std::vector<archive::TComparedSeries>& Shown() const { return series_; }
  QCPGraph* Line(int index) const { return graph(index); }
  // "94000001 (Hill plot)": the legend's name of a logger.
  static QString LoggerLabel(const archive::TLogger& logger);
  // The line colour and dash of the n-th logger, for a background of this palette.
  static QPen LinePen(int index, const QPalette& palette);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The points of the view, per line.
  void Thin();
  void FitValues();
  void ApplyPalette(const QPalette& palette);

  std::vector<archive::TComparedSeries> series_;
  QCPRange keys_, values_;  // of all lines
};

}  // namespace quern::viewer
