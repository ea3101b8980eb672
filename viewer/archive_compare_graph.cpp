// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/archive_compare_graph.h"

#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>

#include "viewer/quantities.h"

namespace quern::viewer {

namespace {

// The viewer's palette in an order that puts far-apart colours side by side (no two
// reds or two blues next to each other).
constexpr std::array<int, 6> kColourOrder = {5, 0, 2, 4, 1, 3};

}  // namespace

QPen CompareGraph::LinePen(int index) {
  const int n = static_cast<int>(kColourOrder.size());
  QPen pen(Quantities::SeriesColour(kColourOrder[static_cast<std::size_t>(index % n)]));
  // Past six loggers the colours come again, dashed, then dotted.
  static constexpr std::array<Qt::PenStyle, 4> kStyles = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
  pen.setStyle(kStyles[static_cast<std::size_t>(index / n % static_cast<int>(kStyles.size()))]);
  pen.setWidthF(1.5);
  return pen;
}

QString CompareGraph::LoggerLabel(const archive::TLogger& l) {
  const QString serial = QString::fromStdString(l.serial);
  return l.site.empty() ? serial : tr("%1 (%2)").arg(serial, QString::fromStdString(l.site));
}

CompareGraph::CompareGraph(QWidget* parent) : QCustomPlot(parent) {
  const QFontMetrics fm(font());
  setMinimumSize(fm.averageCharWidth() * 40, fm.height() * 12);
  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeFormat(QStringLiteral("dd.MM.yyyy\nhh:mm"));
  ticker->setTimeZone(QTimeZone(0));
  xAxis->setTicker(ticker);
  xAxis->setLabel(tr("Time (UTC)"));
  // The legend gets a row of its own above the plot: it never covers data.
  axisRect()->insetLayout()->take(legend);
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, legend);
  plotLayout()->setRowStretchFactor(0, 0.001);
  legend->setFillOrder(QCPLegend::foColumnsFirst);
  legend->setWrap(4);
  legend->setBorderPen(Qt::NoPen);
  legend->setVisible(true);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
  axisRect()->setRangeDragAxes({xAxis}, {yAxis});
  axisRect()->setRangeZoomAxes({xAxis}, {yAxis});
  axisRect()->setRangeZoom(Qt::Horizontal);
  setNoAntialiasingOnDrag(true);
  connect(this, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    if (auto* pi = qobject_cast<QCPPlottableLegendItem*>(item)) {
      pi->plottable()->setVisible(!pi->plottable()->visible());
      ApplyPalette(palette());
      replot();
    }
  });
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { Thin(); });
  ApplyPalette(palette());
}

void CompareGraph::ApplyPalette(const QPalette& pal) {
  const QColor base = pal.color(QPalette::Base), text = pal.color(QPalette::Text);
  QColor grid = text;
  grid.setAlphaF(0.18f);
  setBackground(base);
  axisRect()->setBackground(base);
  for (QCPAxis* axis : {xAxis, yAxis}) {
    axis->setBasePen(QPen(text));
    axis->setTickPen(QPen(text));
    axis->setSubTickPen(QPen(text));
    axis->setTickLabelColor(text);
    axis->setLabelColor(text);
    axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    axis->grid()->setZeroLinePen(QPen(grid));
  }
  legend->setBrush(base);
  // A hidden logger's name is greyed.
  for (int i = 0; i < legend->itemCount(); ++i)
    if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
      item->setTextColor(item->plottable()->visible() ? text : pal.color(QPalette::Disabled, QPalette::Text));
}

void CompareGraph::changeEvent(QEvent* event) {
  QCustomPlot::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    ApplyPalette(palette());
    replot(rpQueuedReplot);
  }
}

void CompareGraph::resizeEvent(QResizeEvent* event) {
  QCustomPlot::resizeEvent(event);
  Thin();
}

void CompareGraph::SetSeries(std::vector<archive::TComparedSeries> series, const QString& axisTitle) {
  clearGraphs();
  series_ = std::move(series);
  yAxis->setLabel(axisTitle);
  keys_ = values_ = QCPRange(0, 0);
  bool any = false;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const archive::TComparedSeries& s = series_[i];
    QCPGraph* g = addGraph(xAxis, yAxis);
    g->setPen(LinePen(static_cast<int>(i)));
    g->setAdaptiveSampling(false);  // the points are thinned per view here
    g->setName(s.values.empty() ? tr("%1: no values").arg(LoggerLabel(s.logger)) : LoggerLabel(s.logger));
    if (s.values.empty()) continue;
    const auto [lo, hi] = std::minmax_element(s.values.begin(), s.values.end());
    const QCPRange k(static_cast<double>(s.times.front()), static_cast<double>(s.times.back()));
    const QCPRange v(*lo, *hi);
    keys_ = any ? QCPRange(std::min(keys_.lower, k.lower), std::max(keys_.upper, k.upper)) : k;
    values_ = any ? QCPRange(std::min(values_.lower, v.lower), std::max(values_.upper, v.upper)) : v;
    any = true;
  }
  ApplyPalette(palette());
  FitAll();
}

void CompareGraph::FitAll() {
  const double keyPad = keys_.size() > 0 ? 0 : 3600;
  const double valuePad = values_.size() > 0 ? values_.size() * 0.05 : 1.0;
  yAxis->setRange(values_.lower - valuePad, values_.upper + valuePad);
  // Setting the time range thins the lines for it (and replots).
  const QCPRange before = xAxis->range();
  xAxis->setRange(keys_.lower - keyPad, keys_.upper + keyPad);
  if (xAxis->range() == before) Thin();
}

void CompareGraph::Thin() {
  const QCPRange r = xAxis->range();
  const int columns = std::max(100, axisRect()->width());
  for (std::size_t i = 0; i < series_.size() && static_cast<int>(i) < graphCount(); ++i) {
    const std::vector<archive::TDrawPoint> points = archive::PointsForView(series_[i], r.lower, r.upper, columns);
    QVector<QCPGraphData> data;
    data.reserve(static_cast<qsizetype>(points.size()));
    for (const archive::TDrawPoint& p : points) data.append({p.time, p.value});
    QCPGraph* g = graph(static_cast<int>(i));
    g->data()->set(data, true);
    // Smoothing only where single lines show: a crowded view fills whole pixel columns,
    // and there the lines are translucent so that a band drawn later does not hide one
    // beneath it. A wide line only where the points lie far apart: a wide line over
    // thousands of points is slow to stroke (seconds when translucent).
    const bool crowded = data.size() > columns;
    g->setAntialiased(!crowded);
    QPen pen = LinePen(static_cast<int>(i));
    if (4 * data.size() > columns) pen.setWidth(1);
    if (crowded) {
      QColor c = pen.color();
      c.setAlphaF(0.6f);
      pen.setColor(c);
    }
    g->setPen(pen);
  }
  replot(rpQueuedReplot);
}

void CompareGraph::mousePressEvent(QMouseEvent* event) {
  setSelectionRectMode((event->modifiers() & Qt::ShiftModifier) ? QCP::srmZoom : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void CompareGraph::wheelEvent(QWheelEvent* event) {
  axisRect()->setRangeZoom((event->modifiers() & Qt::ControlModifier) ? Qt::Vertical : Qt::Horizontal);
  QCustomPlot::wheelEvent(event);
}

void CompareGraph::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  FitAll();
}

}  // namespace quern::viewer
