// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Utility tab of the continual tester: the live readings as a chart (T1-T3 on the
// left axis, moisture on the right), the chart width and whether temperatures are shown.
#include <QWidget>

#include "model/mereni.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;

namespace quern::ui {

class UtilityTab : public QWidget {
  Q_OBJECT
 public:
  explicit UtilityTab(QWidget* parent = nullptr);
  // Width in seconds (MirageW) and whether temperatures are measured (MirageTemp).
  void Load(int width, bool temperature);
  int Width() const { return width_; }
  bool Temperature() const;
  // The live loop's reading interval for the chosen width.
  int MirageCount() const;
  void AddReading(const TMereni& m, double moisture);

 signals:
  void Changed();

 private:
  void Reset();

  QCustomPlot* chart_;
  QComboBox* widthBox_;
  QCheckBox* chkTemperature_;
  int width_ = 60;
  double time_ = 0;
};

}  // namespace quern::ui
