#include "viewer/log_graph.h"

#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <QMenu>

#include "model/measured_value.h"

namespace quern::viewer {

void GraphPoints::Reserve(qsizetype n) {
  for (int s : {sT1, sT2, sT3, sHum}) series[static_cast<std::size_t>(s)].reserve(n);
}

double GraphKey(TDateTime t) { return (t - 25569.0) * 86400.0; }

namespace {

constexpr qsizetype kCoarseFrom = 20000;          // points from which a series gets coarse copies
constexpr std::array<qsizetype, 2> kBuckets = {16, 128};  // points a coarse pair stands for

// The lowest and highest point of every kBucket points, in key order.
QSharedPointer<QCPGraphDataContainer> Coarse(const QCPGraphDataContainer& full, qsizetype kBucket) {
  QVector<QCPGraphData> out;
  out.reserve(full.size() / kBucket * 2 + 2);
  for (auto it = full.constBegin(); it != full.constEnd();) {
    const auto end = full.constEnd() - it > kBucket ? it + kBucket : full.constEnd();
    auto lo = it, hi = it;
    for (auto j = it; j != end; ++j) {
      if (j->value < lo->value) lo = j;
      if (j->value > hi->value) hi = j;
    }
    if (lo->key <= hi->key) {
      out.append(*lo);
      if (hi != lo) out.append(*hi);
    } else {
      out.append(*hi);
      out.append(*lo);
    }
    it = end;
  }
  auto c = QSharedPointer<QCPGraphDataContainer>::create();
  c->set(out, true);
  return c;
}

constexpr int kBoxSpace = 16;  // the legend's check box and its gap

// A legend entry with a check box in front: ticked while its series is shown.
class CheckLegendItem : public QCPPlottableLegendItem {
 public:
  using QCPPlottableLegendItem::QCPPlottableLegendItem;

 protected:
  void draw(QCPPainter* painter) override {
    const int side = 10;
    const QRect box(mRect.left(), mRect.center().y() - side / 2, side, side);
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::white);
    painter->drawRect(box);
    if (mPlottable->visible()) {
      painter->setPen(QPen(Qt::black, 2));
      painter->drawLine(QLineF(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2));
      painter->drawLine(QLineF(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2));
    }
    const QRect full = mRect;
    mRect.setLeft(mRect.left() + kBoxSpace);
    QCPPlottableLegendItem::draw(painter);
    mRect = full;
  }
  QSize minimumOuterSizeHint() const override {
    return QCPPlottableLegendItem::minimumOuterSizeHint() + QSize(kBoxSpace, 0);
  }
};

}  // namespace

void GraphPoints::Add(const TMereni& m) {
  const double key = GraphKey(m.dateTime);
  // Placeholders and values no sensor gives are no points: the line joins the
  // measurements on either side, and the axes fit the measurements.
  const auto add = [&](int s, TValueColumn c, double v) {
    if (IsMeasurement(m.DeviceType, c, v)) series[static_cast<std::size_t>(s)].append({key, v});
  };
  add(sT1, TValueColumn::t1, m.t1);
  add(sT2, TValueColumn::t2, m.t2);
  add(sT3, TValueColumn::t3, m.t3);
  if (HasShakePoint(m)) series[sShake].append({key, 1.0});
  if (HasGapPoint(m)) series[sErrFlag].append({key, kGapMark});
  add(sHum, TValueColumn::hum, static_cast<double>(m.hum));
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
  setAutoAddPlottableToLegend(false);  // entries with check boxes are added by kind
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = addGraph(xAxis, i == sHum ? yAxis2 : yAxis);
    g->setName(QString::fromUtf8(kGraphSeriesTitles[static_cast<std::size_t>(i)].data()));
    g->setPen(QPen(SeriesColour(i)));
    g->setAdaptiveSampling(true);
    if (i == sShake || i == sErrFlag) {
      g->setLineStyle(QCPGraph::lsNone);
      g->setScatterStyle(QCPScatterStyle(i == sShake ? QCPScatterStyle::ssCross : QCPScatterStyle::ssSquare,
                                         SeriesColour(i), 8));
    }
    series_[static_cast<std::size_t>(i)] = g;
    data_[static_cast<std::size_t>(i)].full = g->data();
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
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { UpdateDetail(); });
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
    if (inLegend && !legend->hasItemWithPlottable(g)) legend->addItem(new CheckLegendItem(legend, g));
    if (!inLegend) g->removeFromLegend();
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

void GraphPoints::Prepare() {
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    SeriesData& d = prepared[static_cast<std::size_t>(i)];
    if (d.full) continue;
    d.full = QSharedPointer<QCPGraphDataContainer>::create();
    d.full->set(series[static_cast<std::size_t>(i)], true);
    series[static_cast<std::size_t>(i)] = {};
    // Marks are points, not lines: they are never thinned (and marks are added later).
    const bool line = i != sShake && i != sErrFlag;
    for (std::size_t level = 0; level < kBuckets.size(); ++level)
      d.coarse[level] = line && d.full->size() >= kCoarseFrom ? Coarse(*d.full, kBuckets[level]) : nullptr;
  }
}

void LogGraph::SetPoints(GraphPoints points) {
  points.Prepare();
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    SeriesData& d = data_[static_cast<std::size_t>(i)];
    d = std::move(points.prepared[static_cast<std::size_t>(i)]);
    // The coarsest copy keeps every extreme, so fitting the axes to it is exact and quick.
    series_[static_cast<std::size_t>(i)]->setData(d.coarse[1] ? d.coarse[1] : d.full);
  }
  FitAll();
}

void LogGraph::ClearSeries() {
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    SeriesData& d = data_[static_cast<std::size_t>(i)];
    d.full = QSharedPointer<QCPGraphDataContainer>::create();
    d.coarse = {};
    series_[static_cast<std::size_t>(i)]->setData(d.full);
  }
  replot();
}

int LogGraph::PointCount(int index) const { return data_[static_cast<std::size_t>(index)].full->size(); }

bool LogGraph::DrawsCoarse(int index) const {
  const SeriesData& d = data_[static_cast<std::size_t>(index)];
  const auto drawn = series_[static_cast<std::size_t>(index)]->data();
  return std::any_of(d.coarse.begin(), d.coarse.end(), [&](const auto& c) { return c && drawn == c; });
}

void LogGraph::MarkSuspicious(const std::vector<TMereni>& list) {
  QVector<QCPGraphData> points;
  points.reserve(static_cast<qsizetype>(list.size()));
  for (const TMereni& m : list) points.append({GraphKey(m.dateTime), kSuspiciousMark});
  data_[sErrFlag].full->add(points, false);
  replot();
}

void LogGraph::SetLocalTime(bool local) {
  ticker_->setTimeZone(local ? QTimeZone::systemTimeZone() : QTimeZone(0));
  replot();
}

void LogGraph::FitAll() {
  rescaleAxes(true);
  // An axis that no series of this kind draws a point on is hidden.
  for (QCPAxis* axis : {yAxis, yAxis2}) {
    bool shows = false;
    for (int i = 0; i < kGraphSeriesCount; ++i)
      shows = shows || (active_[static_cast<std::size_t>(i)] && series_[static_cast<std::size_t>(i)]->valueAxis() == axis &&
                        !data_[static_cast<std::size_t>(i)].full->isEmpty());
    axis->setVisible(shows);
  }
  // Flat series still get a visible band.
  for (QCPAxis* axis : {yAxis, yAxis2}) {
    QCPRange r = axis->range();
    const double pad = r.size() > 0 ? r.size() * 0.05 : 1.0;
    axis->setRange(r.lower - pad, r.upper + pad);
  }
  UpdateDetail();
  replot();
}

// Per view: the coarse copies while the view holds many more points than pixels; the
// pointers of T1 and the wide moisture line only where single points can be told apart
// (a wide line over thousands of points is very slow to stroke and looks no different).
void LogGraph::UpdateDetail() {
  const QCPRange r = xAxis->range();
  const qsizetype pixels = std::max(100, axisRect()->width());
  const auto inView = [&](const QCPGraphDataContainer& c) {
    return c.isEmpty() ? qsizetype{0} : qsizetype(c.findEnd(r.upper) - c.findBegin(r.lower));
  };
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    const SeriesData& d = data_[static_cast<std::size_t>(i)];
    if (!d.coarse[0]) continue;
    // The coarsest copy that still gives every pixel column a pair of points.
    const qsizetype n = inView(*d.full);
    const auto& want = n > 2 * kBuckets[1] * pixels ? d.coarse[1] : n > 2 * kBuckets[0] * pixels ? d.coarse[0] : d.full;
    if (series_[static_cast<std::size_t>(i)]->data() != want) series_[static_cast<std::size_t>(i)]->setData(want);
    // Smoothing only where single lines show: a crowded view fills whole pixel columns.
    series_[static_cast<std::size_t>(i)]->setAntialiased(n <= 2 * pixels);
  }
  QCPGraph* t1 = series_[sT1];
  const qsizetype t1Points = inView(*data_[sT1].full);
  const bool pointers = t1Points > 0 && t1Points <= 200;
  if (pointers != (t1->scatterStyle().shape() != QCPScatterStyle::ssNone))
    t1->setScatterStyle(pointers ? QCPScatterStyle(QCPScatterStyle::ssCircle, 10) : QCPScatterStyle());
  QCPGraph* hum = series_[sHum];
  const int width = inView(*data_[sHum].full) <= 2 * pixels ? 2 : 1;
  if (hum->pen().width() != width) {
    QPen pen = hum->pen();
    pen.setWidth(width);
    hum->setPen(pen);
  }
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
