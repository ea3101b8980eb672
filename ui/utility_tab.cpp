// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/utility_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "model/measured_value.h"
#include "viewer/quantities.h"

namespace quern::ui {

namespace {
constexpr int kWidths[] = {15, 60, 120};
constexpr int kCounts[] = {1, 60, 120};
constexpr int kSteps[] = {1, 5, 15};
}  // namespace

UtilityTab::UtilityTab(QWidget* parent) : QWidget(parent) {
  chart_ = new QCustomPlot(this);
  chart_->setObjectName("chartLive");
  // The same colours and words as the viewer's graph; the right axis carries the
  // calibrated water content, not the raw count.
  for (int i = sT1; i <= sT3; ++i) {
    QCPGraph* g = chart_->addGraph(chart_->xAxis, chart_->yAxis);
    g->setName(viewer::Quantities::SeriesName(i, dQuern4));
    g->setPen(viewer::Quantities::SeriesPen(i, palette()));
  }
  QCPGraph* water = chart_->addGraph(chart_->xAxis, chart_->yAxis2);
  water->setName(tr("Water content"));
  water->setPen(viewer::Quantities::SeriesPen(sHum, palette()));
  chart_->xAxis->setLabel(tr("Time (s)"));
  chart_->yAxis->setLabel(viewer::Quantities::AxisTitle(viewer::TAxisQuantity::temperature));
  chart_->yAxis2->setLabel(viewer::Quantities::AxisTitle(viewer::TAxisQuantity::moistureVolume));
  chart_->yAxis2->setVisible(true);
  chart_->legend->setVisible(true);
  widthBox_ = new QComboBox(this);
  widthBox_->setObjectName("cbWidth");
  for (int w : kWidths) widthBox_->addItem(QString::number(w));
  chkTemperature_ = new QCheckBox(tr("Measure temperature"), this);
  chkTemperature_->setObjectName("chkTemperature");
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Width/sec"), this));
  row->addWidget(widthBox_);
  row->addWidget(chkTemperature_);
  row->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 1);
  layout->addLayout(row);
  connect(widthBox_, &QComboBox::activated, this, [this](int i) {
    width_ = kWidths[i];
    chart_->xAxis->ticker()->setTickCount(width_ / kSteps[i]);
    Reset();
    emit Changed();
  });
  connect(chkTemperature_, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < 3; ++i) chart_->graph(i)->setVisible(on);
    chart_->replot();
    emit Changed();
  });
  Reset();
}

void UtilityTab::Load(int width, bool temperature) {
  width_ = width > 0 ? width : 60;
  for (int i = 0; i < 3; ++i)
    if (kWidths[i] == width_) widthBox_->setCurrentIndex(i);
  chkTemperature_->setChecked(temperature);
  Reset();
}

bool UtilityTab::Temperature() const { return chkTemperature_->isChecked(); }

int UtilityTab::MirageCount() const { return kCounts[std::max(0, widthBox_->currentIndex())]; }

void UtilityTab::Reset() {
  for (int i = 0; i < chart_->graphCount(); ++i) chart_->graph(i)->data()->clear();
  chart_->yAxis2->setRange(0, 100);
  chart_->yAxis->setRange(0, 40);
  chart_->xAxis->setRange(time_, time_ + width_);
  chart_->replot();
}

void UtilityTab::AddReading(const TMereni& m, double moisture) {
  time_ += 1;
  const double temps[] = {m.t1, m.t2, m.t3};
  // A sensor the kind lacks reads its placeholder: no point.
  for (int i = 0; i < 3; ++i)
    if (IsMeasurement(m.DeviceType, static_cast<TValueColumn>(i), temps[i])) chart_->graph(i)->addData(time_, temps[i]);
  chart_->graph(3)->addData(time_, moisture * 100.0);
  if (time_ > chart_->xAxis->range().upper) chart_->xAxis->setRange(time_ - width_, time_);
  chart_->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace quern::ui
