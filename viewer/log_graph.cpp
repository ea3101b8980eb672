// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/log_graph.h"

#include <QFileInfo>
#include <QMenu>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <future>

#include "viewer/quantities.h"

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

// A legend entry with a check box in front, ticked while its series is shown; a saved
// picture has no boxes. Sizes come from the font, colours from the palette.
class CheckLegendItem : public QCPPlottableLegendItem {
 public:
  using QCPPlottableLegendItem::QCPPlottableLegendItem;

 protected:
  bool Boxes() const {
    const auto* graph = qobject_cast<const LogGraph*>(mParentPlot);
    return graph == nullptr || !graph->Exporting();
  }
  int Side() const { return QFontMetrics(mFont).height() * 2 / 3; }
  int BoxSpace() const { return Side() + QFontMetrics(mFont).averageCharWidth(); }

  void draw(QCPPainter* painter) override {
    const QPalette& pal = mParentPlot->palette();
    const bool shown = mPlottable->visible();
    mTextColor = shown || !Boxes() ? pal.color(QPalette::Text) : pal.color(QPalette::Disabled, QPalette::Text);
    if (!Boxes()) {
      QCPPlottableLegendItem::draw(painter);
      DrawWideSample(painter);
      return;
    }
    const int side = Side();
    const QRect box(mRect.left(), mRect.center().y() - side / 2, side, side);
    painter->setPen(QPen(pal.color(QPalette::Text), 1));
    painter->setBrush(pal.color(QPalette::Base));
    painter->drawRect(box);
    if (shown) {
      painter->setPen(QPen(pal.color(QPalette::Text), std::max(2, side / 6)));
      const double m = side / 5.0;
      painter->drawLine(QLineF(box.left() + m, box.center().y(), box.center().x(), box.bottom() - m));
      painter->drawLine(QLineF(box.center().x(), box.bottom() - m, box.right() - m, box.top() + m));
    }
    const QRect full = mRect;
    mRect.setLeft(mRect.left() + BoxSpace());
    QCPPlottableLegendItem::draw(painter);
    DrawWideSample(painter);
    mRect = full;
  }
  // A line's sample as wide as a few pixels: a hairline of a colour is hard to name.
  void DrawWideSample(QCPPainter* painter) const {
    const auto* graph = qobject_cast<const QCPGraph*>(mPlottable);
    if (graph == nullptr || graph->lineStyle() == QCPGraph::lsNone) return;
    const QRect icon(mRect.topLeft(), mParentLegend->iconSize());
    QPen pen = graph->pen();
    pen.setWidthF(std::max(3.0, pen.widthF() + 1.0));
    pen.setCapStyle(Qt::FlatCap);
    painter->save();
    painter->setPen(pen);
    painter->drawLine(QLineF(icon.left(), icon.center().y() + 0.5, icon.right(), icon.center().y() + 0.5));
    painter->restore();
  }
  QSize minimumOuterSizeHint() const override {
    return QCPPlottableLegendItem::minimumOuterSizeHint() + QSize(Boxes() ? BoxSpace() : 0, 0);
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

QColor LogGraph::SeriesColour(int index) { return Quantities::SeriesColour(index); }

LogGraph::LogGraph(QWidget* parent) : TimePlot(parent) {
  setObjectName(QStringLiteral("graf"));
  const QFontMetrics fm(font());
  setMinimumSize(fm.averageCharWidth() * 40, fm.height() * 12);
  ticker_.reset(new QCPAxisTickerDateTime);
  ticker_->setDateTimeFormat(QStringLiteral("dd.MM.yyyy\nhh:mm"));
  ticker_->setTimeZone(QTimeZone(0));
  xAxis->setTicker(ticker_);
  yAxis2->setVisible(true);
  yAxis->setLabel(Quantities::AxisTitle(TAxisQuantity::temperature));
  setAutoAddPlottableToLegend(false);  // entries with check boxes are added by kind
  const int mark = std::max(6, fm.height() * 2 / 3);
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = addGraph(xAxis, i == sHum ? yAxis2 : yAxis);
    g->setAdaptiveSampling(true);
    if (i == sShake || i == sErrFlag) {
      g->setLineStyle(QCPGraph::lsNone);
      g->setScatterStyle(QCPScatterStyle(i == sShake ? QCPScatterStyle::ssCross : QCPScatterStyle::ssSquare,
                                         SeriesColour(i), mark));
    }
    series_[static_cast<std::size_t>(i)] = g;
    data_[static_cast<std::size_t>(i)].full = g->data();
  }
  // The legend gets a row of its own above the plot: it never covers data.
  axisRect()->insetLayout()->take(legend);
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, legend);
  plotLayout()->setRowStretchFactor(0, 0.001);
  legend->setFillOrder(QCPLegend::foColumnsFirst);
  legend->setBorderPen(Qt::NoPen);
  legend->setVisible(true);
  message_ = new QCPItemText(this);
  message_->position->setType(QCPItemPosition::ptAxisRectRatio);
  message_->position->setCoords(0.5, 0.5);
  message_->setClipToAxisRect(true);
  QFont big = font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  message_->setFont(big);
  message_->setVisible(false);
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
  axisRect()->setRangeDragAxes({xAxis}, {yAxis, yAxis2});
  axisRect()->setRangeZoomAxes({xAxis}, {yAxis, yAxis2});
  axisRect()->setRangeZoom(Qt::Horizontal);
  setNoAntialiasingOnDrag(true);
  connect(this, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    if (auto* pi = qobject_cast<QCPPlottableLegendItem*>(item))
      if (auto* g = qobject_cast<QCPGraph*>(pi->plottable())) ToggleSeries(g);
  });
  connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
    UpdateDetail();
    const auto [from, to] = ShownRange();
    emit viewRangeChanged(from, to);
  });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    menu.addAction(tr("Save picture"), this, &LogGraph::saveBitmapRequested);
    menu.exec(mapToGlobal(pos));
  });
  ApplyPalette(palette());
  SetDeviceType(dUnknown);
}

void LogGraph::ApplyPalette(const QPalette& pal) {
  PaintFrame(pal);
  const QColor text = pal.color(QPalette::Text);
  legend->setTextColor(text);
  message_->setColor(text);
  for (int i = 0; i < kGraphSeriesCount; ++i) series_[static_cast<std::size_t>(i)]->setPen(Quantities::SeriesPen(i, pal));
}

void LogGraph::changeEvent(QEvent* event) {
  QCustomPlot::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !exporting_) {
    ApplyPalette(palette());
    replot(rpQueuedReplot);
  }
}

void LogGraph::showEvent(QShowEvent* event) {
  // Drawn at the screen's pixel ratio: sharp on a scaled screen.
  if (!qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) setBufferDevicePixelRatio(devicePixelRatioF());
  QCustomPlot::showEvent(event);
}

void LogGraph::ShowMessage(const QString& text, TDateTime from, TDateTime to) {
  message_->setText(text);
  message_->setVisible(!text.isEmpty());
  if (!text.isEmpty() && to > from) xAxis->setRange(GraphKey(from), GraphKey(to));
  replot();
}

QString LogGraph::Message() const { return message_->visible() ? message_->text() : QString(); }

std::pair<TDateTime, TDateTime> LogGraph::ShownRange() const {
  const QCPRange r = xAxis->range();
  return {r.lower / 86400.0 + 25569.0, r.upper / 86400.0 + 25569.0};
}

QString LogGraph::PictureTitle() const {
  const auto [from, to] = ShownRange();
  const QString format = QStringLiteral("dd.MM.yyyy");
  const QString range = tr("%1 to %2").arg(QDateTime::fromMSecsSinceEpoch(std::llround(GraphKey(from) * 1000), QTimeZone(0)).toString(format),
                                          QDateTime::fromMSecsSinceEpoch(std::llround(GraphKey(to) * 1000), QTimeZone(0)).toString(format));
  return pictureTitle_.isEmpty() ? range : tr("%1, %2").arg(pictureTitle_, range);
}

bool LogGraph::SeriesActive(int index) const { return active_[static_cast<std::size_t>(index)]; }

void LogGraph::SetDeviceType(TDeviceType kind) {
  kind_ = kind;
  const TSeriesLayout layout = SeriesForDevice(kind);
  active_ = layout.active;
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = series_[static_cast<std::size_t>(i)];
    g->setName(Quantities::SeriesName(i, kind));
    g->setVisible(active_[static_cast<std::size_t>(i)]);
  }
  const auto right = Quantities::RightAxis(kind);
  yAxis2->setLabel(right ? Quantities::AxisTitle(*right) : QString());
  RebuildLegend();
}

// An entry for each active series, ticked as it is shown; a picture names only those drawn.
void LogGraph::RebuildLegend() {
  legend->clearItems();
  const bool shake = SeriesForDevice(kind_).shakeInLegend;
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    QCPGraph* g = series_[static_cast<std::size_t>(i)];
    const bool inLegend = active_[static_cast<std::size_t>(i)] && (i != sShake || shake);
    if (inLegend && (!exporting_ || g->visible())) legend->addItem(new CheckLegendItem(legend, g));
  }
}

void LogGraph::ToggleSeries(QCPGraph* g) {
  g->setVisible(!g->visible());
  replot();
}

void GraphPoints::Prepare() {
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    SeriesData& d = prepared[static_cast<std::size_t>(i)];
    if (d.full) continue;
    d.full = QSharedPointer<QCPGraphDataContainer>::create();
    d.full->set(series[static_cast<std::size_t>(i)], true);
    series[static_cast<std::size_t>(i)] = {};
  }
  // The coarse copies of the series side by side: each reads only its own series.
  std::vector<std::future<void>> copies;
  for (int i = 0; i < kGraphSeriesCount; ++i) {
    SeriesData& d = prepared[static_cast<std::size_t>(i)];
    // Marks are points, not lines: they are never thinned (and marks are added later).
    if (i == sShake || i == sErrFlag || d.full->size() < kCoarseFrom || d.coarse[0]) continue;
    for (std::size_t level = 0; level < kBuckets.size(); ++level)
      copies.push_back(std::async(std::launch::async, [&d, level] { d.coarse[level] = Coarse(*d.full, kBuckets[level]); }));
  }
  for (std::future<void>& c : copies) c.get();
}

void LogGraph::SetPoints(GraphPoints points) {
  message_->setVisible(false);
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
    t1->setScatterStyle(pointers ? QCPScatterStyle(QCPScatterStyle::ssCircle, QFontMetrics(font()).height() * 0.7)
                                 : QCPScatterStyle());
  QCPGraph* hum = series_[sHum];
  const int width = inView(*data_[sHum].full) <= 2 * pixels ? 2 : 1;
  if (hum->pen().width() != width) {
    QPen pen = hum->pen();
    pen.setWidth(width);
    hum->setPen(pen);
  }
}




std::optional<LogGraph::PictureFormat> LogGraph::PictureFormatOf(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("png")) return PictureFormat::png;
  if (ext == QLatin1String("pdf")) return PictureFormat::pdf;
  if (ext == QLatin1String("bmp")) return PictureFormat::bmp;
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return PictureFormat::jpeg;
  return std::nullopt;
}

bool LogGraph::SaveImage(const QString& path, int width, int height, double scale) {
  const auto format = PictureFormatOf(path);
  if (!format) return false;
  // The picture: on white, titled, its legend naming only the series drawn.
  exporting_ = true;
  QPalette paper = palette();
  paper.setColor(QPalette::Base, Qt::white);
  paper.setColor(QPalette::Text, Qt::black);
  ApplyPalette(paper);
  RebuildLegend();
  QFont bold = font();
  bold.setBold(true);
  auto* title = new QCPTextElement(this, PictureTitle(), bold);
  title->setTextColor(Qt::black);
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, title);
  plotLayout()->setRowStretchFactor(0, 0.001);
  bool ok = false;
  switch (*format) {
    case PictureFormat::png: ok = savePng(path, width, height, scale); break;
    case PictureFormat::pdf: ok = savePdf(path, width, height); break;
    case PictureFormat::bmp: ok = saveBmp(path, width, height, scale); break;
    case PictureFormat::jpeg: ok = saveJpg(path, width, height, scale); break;
  }
  plotLayout()->remove(title);
  plotLayout()->simplify();
  exporting_ = false;
  ApplyPalette(palette());
  RebuildLegend();
  replot(rpQueuedReplot);
  return ok;
}

}  // namespace quern::viewer
