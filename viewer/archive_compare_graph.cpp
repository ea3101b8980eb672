// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/archive_compare_graph.h"

#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "viewer/quantities.h"

namespace quern::viewer {

namespace {

// The viewer's colours of the quantities, in an order that puts far-apart ones side by
// side: sky blue, vermillion, bluish green, reddish purple, the text colour, orange.
constexpr std::array<int, 6> kColourOrder = {sT2, sT1, sT3, sErrFlag, sHum, sShake};

// A logger's line. Where the points crowd (two a pixel column) it is drawn as a band
// from each column's lowest to its highest value, filled translucent: a zigzag line
// through the same points covers each column twice in full height, which is slow to
// draw and hides a logger beneath (a polygon of the band fills slowly where its edges
// jump).
class CompareLine : public QCPGraph {
 public:
  using QCPGraph::QCPGraph;
  void SetBand(bool band) { band_ = band; }

 protected:
  void draw(QCPPainter* painter) override {
    if (!band_) {
      QCPGraph::draw(painter);
      return;
    }
    // Each pixel column's lowest and highest value; a gap ends a band.
    struct Column {
      double x, lo, hi;
      bool joined;  // to the column before
    };
    std::vector<Column> columns;
    const QCPAxis* keys = keyAxis();
    const QCPAxis* values = valueAxis();
    const QRect area = keys->axisRect()->rect();
    const double scale = mParentPlot->bufferDevicePixelRatio();
    bool joined = false;
    for (const QCPGraphData& d : *mDataContainer) {
      if (std::isnan(d.value)) {
        joined = false;
        continue;
      }
      // Points beyond the edges count at the edge.
      // Columns of device pixels: on a scaled screen a logical pixel is more than one.
      const double x = std::clamp(std::floor(keys->coordToPixel(d.key) * scale), (area.left() - 1.0) * scale,
                                  (area.right() + 1.0) * scale);
      if (joined && columns.back().x == x) {
        columns.back().lo = std::min(columns.back().lo, d.value);
        columns.back().hi = std::max(columns.back().hi, d.value);
      } else {
        columns.push_back({x, d.value, d.value, joined});
      }
      joined = true;
    }
    // Where the line steps from one column to the next, each column reaches half way.
    std::vector<std::pair<double, double>> span(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) span[i] = {columns[i].lo, columns[i].hi};
    for (std::size_t i = 1; i < columns.size(); ++i) {
      if (!columns[i].joined) continue;
      const Column &a = columns[i - 1], &b = columns[i];
      if (a.hi < b.lo) span[i - 1].second = span[i].first = (a.hi + b.lo) / 2;
      if (b.hi < a.lo) span[i].second = span[i - 1].first = (b.hi + a.lo) / 2;
    }
    // One vertical line a column, all in one call.
    QColor fill = mPen.color();
    fill.setAlphaF(0.6f);
    QPen pen(fill);
    pen.setCosmetic(true);
    painter->setPen(pen);
    QVector<QLineF> lines;
    lines.reserve(static_cast<qsizetype>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // At least a pixel long: a line shorter than that is not drawn at all.
      const double x = (columns[i].x + 0.5) / scale, a = values->coordToPixel(span[i].second),
                   b = values->coordToPixel(span[i].first);
      lines.append(QLineF(x, std::min(a, b) - 0.5 / scale, x, std::max(a, b) + 0.5 / scale));
    }
    painter->drawLines(lines);
  }

  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override {
    // Wide enough to tell its colour.
    QPen pen = mPen;
    pen.setCosmetic(false);
    pen.setWidthF(std::max(3.0, rect.height() / 4));
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
  }

 private:
  bool band_ = false;
};

}  // namespace

QPen CompareGraph::LinePen(int index, const QPalette& palette) {
  const int n = static_cast<int>(kColourOrder.size());
  QPen pen(Quantities::SeriesColour(kColourOrder[static_cast<std::size_t>(index % n)], palette));
  // Past six loggers the colours come again, dashed, then dotted.
  static constexpr std::array<Qt::PenStyle, 4> kStyles = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
  pen.setStyle(kStyles[static_cast<std::size_t>(index / n % static_cast<int>(kStyles.size()))]);
  pen.setCosmetic(true);
  return pen;
}

QString CompareGraph::LoggerLabel(const archive::TLogger& l) {
  const QString serial = QString::fromStdString(l.serial);
  return l.site.empty() ? serial : tr("%1 (%2)").arg(serial, QString::fromStdString(l.site));
}

CompareGraph::CompareGraph(QWidget* parent) : TimePlot(parent) {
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
  PaintFrame(pal);
  const QColor text = pal.color(QPalette::Text);
  for (int i = 0; i < graphCount(); ++i) graph(i)->setPen(LinePen(i, pal));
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

void CompareGraph::showEvent(QShowEvent* event) {
  // Drawn at the screen's pixel ratio: sharp on a scaled screen.
  if (!qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) {
    setBufferDevicePixelRatio(devicePixelRatioF());
    Thin();
  }
  QCustomPlot::showEvent(event);
}

void CompareGraph::resizeEvent(QResizeEvent* event) {
  QCustomPlot::resizeEvent(event);
  Thin();
}

void CompareGraph::SetSeries(std::vector<archive::TComparedSeries> series, const QString& axisTitle, bool keepTime) {
  clearGraphs();
  series_ = std::move(series);
  yAxis->setLabel(axisTitle);
  keys_ = values_ = QCPRange(0, 0);
  bool any = false;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const archive::TComparedSeries& s = series_[i];
    // The plot owns its graphs.
    QCPGraph* g = new CompareLine(xAxis, yAxis);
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
  if (!keepTime) {
    FitAll();
    return;
  }
  FitValues();
  Thin();
}

void CompareGraph::FitValues() {
  const double pad = values_.size() > 0 ? values_.size() * 0.05 : 1.0;
  yAxis->setRange(values_.lower - pad, values_.upper + pad);
}

void CompareGraph::FitAll() {
  const double keyPad = keys_.size() > 0 ? 0 : 3600;
  FitValues();
  // Setting the time range thins the lines for it (and replots).
  const QCPRange before = xAxis->range();
  xAxis->setRange(keys_.lower - keyPad, keys_.upper + keyPad);
  if (xAxis->range() == before) Thin();
}

void CompareGraph::Thin() {
  const QCPRange r = xAxis->range();
  // The widget's width, not the axis rect's: that is laid out only at the next replot,
  // and a view thinned for a narrower rect than it is drawn in leaves columns empty.
  const int columns = static_cast<int>(std::max(100, width()) * bufferDevicePixelRatio());
  for (std::size_t i = 0; i < series_.size() && static_cast<int>(i) < graphCount(); ++i) {
    const std::vector<archive::TDrawPoint> points = archive::PointsForView(series_[i], r.lower, r.upper, columns);
    QVector<QCPGraphData> data;
    data.reserve(static_cast<qsizetype>(points.size()));
    for (const archive::TDrawPoint& p : points) data.append({p.time, p.value});
    QCPGraph* g = graph(static_cast<int>(i));
    g->data()->set(data, true);
    // Smoothing only where single lines show.
    static_cast<CompareLine*>(g)->SetBand(data.size() > columns);
    g->setAntialiased(data.size() <= columns / 2);
  }
  replot(rpQueuedReplot);
}




}  // namespace quern::viewer
