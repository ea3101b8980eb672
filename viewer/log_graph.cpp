#include "viewer/log_graph.h"

#include <QFileInfo>
#include <QTimeZone>
#include <QMenu>

namespace quern::viewer {

void GraphPoints::Reserve(qsizetype n) {
  for (int s : {sT1, sT2, sT3, sHum}) series[static_cast<std::size_t>(s)].reserve(n);
}

double GraphKey(TDateTime t) { return (t - 25569.0) * 86400.0; }

void GraphPoints::Add(const TMereni& m) {
  const double key = GraphKey(m.dateTime);
  series[sT1].append({key, m.t1});
  series[sT2].append({key, m.t2});
  series[sT3].append({key, m.t3});
  if (HasShakePoint(m)) series[sShake].append({key, 1.0});
  if (HasGapPoint(m)) series[sErrFlag].append({key, kGapMark});
  series[sHum].append({key, static_cast<double>(m.hum)});
}

QColor LogGraph::SeriesColour(int index) {
  static const std::array<QColor, kGraphSeriesCount> colours = {
      QColor(220, 20, 20), QColor(30, 90, 220), QColor(0, 150, 0),
      QColor(0, 0, 0), QColor(255, 140, 0), QColor(128, 0, 0)};
  return colours[static_cast<std::size_t>(index)];
}

LogGraph::LogGraph(QWidget* parent) : QCustomPlot(parent) {
  setObjectName(QStringLiteral("graf"));
  setMinimumSize(300, 200);
  ticker_.reset(new QCPAxisTickerDateTime);
  ticker_->setDateTimeFormat(QStringLiteral("dd.MM.yyyy\nhh:mm"));
  ticker_->setTimeZone(QTimeZone(0));
  xAxis->setTicker(ticker_);
  yAxis2->setVisible(true);
  yAxis->setLabel(QStringLiteral("°C"));
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = addGraph(xAxis, i == sHum ? yAxis2 : yAxis);
    g->setName(QString::fromUtf8(kGraphSeriesTitles[static_cast<std::size_t>(i)].data()));
    QPen pen(SeriesColour(i));
    if (i == sHum) pen.setWidth(2);
    g->setPen(pen);
    g->setAdaptiveSampling(true);
    if (i == sShake || i == sErrFlag) {
      g->setLineStyle(QCPGraph::lsNone);
      g->setScatterStyle(QCPScatterStyle(i == sShake ? QCPScatterStyle::ssCross : QCPScatterStyle::ssSquare,
                                         SeriesColour(i), 8));
    }
    series_[static_cast<std::size_t>(i)] = g;
  }
  legend->setVisible(true);
  legend->setFont(QFont(font().family(), 8));
  axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
  axisRect()->setRangeDragAxes({xAxis}, {yAxis, yAxis2});
  axisRect()->setRangeZoomAxes({xAxis}, {});
  setNoAntialiasingOnDrag(true);
  connect(this, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    if (auto* pi = qobject_cast<QCPPlottableLegendItem*>(item))
      if (auto* g = qobject_cast<QCPGraph*>(pi->plottable())) ToggleSeries(g);
  });
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { UpdatePointers(); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("SaveBitmap"), this, &LogGraph::saveBitmapRequested);
    menu.exec(mapToGlobal(pos));
  });
  SetDeviceType(dUnknown);
}

bool LogGraph::SeriesActive(int index) const { return active_[static_cast<std::size_t>(index)]; }

void LogGraph::SetDeviceType(TDeviceType kind) {
  const TSeriesLayout layout = SeriesForDevice(kind);
  active_ = layout.active;
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = series_[static_cast<std::size_t>(i)];
    g->setVisible(active_[static_cast<std::size_t>(i)]);
    const bool inLegend = active_[static_cast<std::size_t>(i)] && (i != sShake || layout.shakeInLegend);
    if (inLegend) g->addToLegend();
    else g->removeFromLegend();
  }
  if (layout.humTitle) {
    series_[sHum]->setName(QString::fromUtf8(layout.humTitle->data(), static_cast<qsizetype>(layout.humTitle->size())));
    yAxis2->setLabel(series_[sHum]->name());
  }
}

void LogGraph::ToggleSeries(QCPGraph* g) {
  g->setVisible(!g->visible());
  if (QCPPlottableLegendItem* item = legend->itemWithPlottable(g))
    item->setTextColor(g->visible() ? Qt::black : Qt::gray);
  replot();
}

void LogGraph::SetPoints(GraphPoints points) {
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    auto data = QSharedPointer<QCPGraphDataContainer>::create();
    data->set(points.series[static_cast<std::size_t>(i)], true);
    series_[static_cast<std::size_t>(i)]->setData(data);
  }
  FitAll();
}

void LogGraph::ClearSeries() {
  for (QCPGraph* g : series_) g->data()->clear();
  replot();
}

void LogGraph::MarkSuspicious(const std::vector<TMereni>& list) {
  QVector<QCPGraphData> points;
  points.reserve(static_cast<qsizetype>(list.size()));
  for (const TMereni& m : list) points.append({GraphKey(m.dateTime), kSuspiciousMark});
  series_[sErrFlag]->data()->add(points, false);
  replot();
}

void LogGraph::SetLocalTime(bool local) {
  ticker_->setTimeZone(local ? QTimeZone::systemTimeZone() : QTimeZone(0));
  replot();
}

void LogGraph::FitAll() {
  rescaleAxes(true);
  // Flat series still get a visible band.
  for (QCPAxis* axis : {yAxis, yAxis2}) {
    QCPRange r = axis->range();
    const double pad = r.size() > 0 ? r.size() * 0.05 : 1.0;
    axis->setRange(r.lower - pad, r.upper + pad);
  }
  UpdatePointers();
  replot();
}

// The pointers of T1 only where they can be told apart: a few hundred points in view.
void LogGraph::UpdatePointers() {
  QCPGraph* g = series_[sT1];
  bool found = false;
  const QCPRange visible = g->data()->keyRange(found);
  qsizetype inView = 0;
  if (found) {
    const QCPRange r = xAxis->range();
    inView = g->data()->findEnd(r.upper) - g->data()->findBegin(r.lower);
  }
  const bool show = inView > 0 && inView <= 200;
  if (show != (g->scatterStyle().shape() != QCPScatterStyle::ssNone))
    g->setScatterStyle(show ? QCPScatterStyle(QCPScatterStyle::ssCircle, 10) : QCPScatterStyle());
  Q_UNUSED(visible);
}

void LogGraph::mousePressEvent(QMouseEvent* event) {
  setSelectionRectMode((event->modifiers() & Qt::ShiftModifier) ? QCP::srmZoom : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void LogGraph::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  FitAll();
}

bool LogGraph::SaveImage(const QString& path, int width, int height) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("pdf")) return savePdf(path, width, height);
  if (ext == QLatin1String("png")) return savePng(path, width, height);
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return saveJpg(path, width, height);
  return saveBmp(path, width, height);
}

}  // namespace quern::viewer
