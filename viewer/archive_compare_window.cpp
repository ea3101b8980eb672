// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/archive_compare_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "analysis/viewer_layout.h"
#include "viewer/archive_compare_graph.h"
#include "viewer/background_task.h"
#include "viewer/quantities.h"

namespace quern::viewer {

using archive::TCompareQuantity;

QString CompareWindow::QuantityName(TCompareQuantity q) {
  switch (q) {
    case TCompareQuantity::t1: return Quantities::SeriesName(sT1, dQuern4);
    case TCompareQuantity::t2: return Quantities::SeriesName(sT2, dQuern4);
    case TCompareQuantity::t3: return Quantities::SeriesName(sT3, dQuern4);
    case TCompareQuantity::moisture: return Quantities::SeriesName(sHum, dQuern4);
    case TCompareQuantity::waterContent: return tr("Water content (calibrated)");
    case TCompareQuantity::stemRaw: return Quantities::SeriesName(sHum, dAD);
    case TCompareQuantity::stemMicro: return Quantities::SeriesName(sHum, dAdMicro);
  }
  return {};
}

QString CompareWindow::AxisTitle(TCompareQuantity q) {
  switch (q) {
    case TCompareQuantity::t1:
    case TCompareQuantity::t2:
    case TCompareQuantity::t3:
      return tr("%1, %2").arg(QuantityName(q), Quantities::AxisTitle(TAxisQuantity::temperature));
    case TCompareQuantity::moisture: return Quantities::AxisTitle(TAxisQuantity::moistureRaw);
    case TCompareQuantity::waterContent: return Quantities::AxisTitle(TAxisQuantity::moistureVolume);
    case TCompareQuantity::stemRaw: return Quantities::AxisTitle(TAxisQuantity::dendrometerRaw);
    case TCompareQuantity::stemMicro: return Quantities::AxisTitle(TAxisQuantity::stemRadius);
  }
  return {};
}

namespace {

QDate DateOf(std::int64_t utc) { return QDateTime::fromSecsSinceEpoch(utc, QTimeZone(0)).date(); }
std::int64_t StartOf(const QDate& d) { return QDateTime(d, QTime(0, 0), QTimeZone(0)).toSecsSinceEpoch(); }

}  // namespace

CompareWindow::CompareWindow(std::string url, std::vector<archive::TLogger> loggers, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), loggers_(std::move(loggers)) {
  // Named after the site when the loggers are those of one.
  const std::string site = loggers_.empty() ? std::string() : loggers_.front().site;
  const bool oneSite = !site.empty() && std::all_of(loggers_.begin(), loggers_.end(), [&](const auto& l) { return l.site == site; });
  setWindowTitle(oneSite ? tr("Compare loggers: %1").arg(QString::fromStdString(site)) : tr("Compare loggers"));
  resize(1100, 620);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* quantityLabel = new QLabel(tr("&Quantity"));
  quantity_ = new QComboBox;
  quantityLabel->setBuddy(quantity_);
  for (TCompareQuantity q : archive::kCompareQuantities) {
    const bool carried = std::any_of(loggers_.begin(), loggers_.end(), [&](const auto& l) { return archive::Carries(l, q); });
    if (carried) quantity_->addItem(QuantityName(q), static_cast<int>(q));
  }
  bar->addWidget(quantityLabel);
  bar->addWidget(quantity_);
  bar->addSpacing(QFontMetrics(font()).averageCharWidth() * 2);
  // The range starts as the span of the loggers' series.
  std::optional<std::int64_t> first, last;
  for (const archive::TLogger& l : loggers_) {
    if (l.first) first = std::min(first.value_or(*l.first), *l.first);
    if (l.last) last = std::max(last.value_or(*l.last), *l.last);
  }
  const QDate today = QDateTime::currentDateTimeUtc().date();
  // No mnemonics here: an underlined "T" is drawn apart from the "o" it kerns with, and
  // the label clips it.
  auto* fromLabel = new QLabel(tr("From"));
  from_ = new QDateEdit(first ? DateOf(*first) : today);
  auto* toLabel = new QLabel(tr("To"));
  to_ = new QDateEdit(last ? DateOf(*last) : today);
  fromLabel->setBuddy(from_);
  toLabel->setBuddy(to_);
  for (QDateEdit* d : {from_, to_}) {
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    d->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  bar->addWidget(fromLabel);
  bar->addWidget(from_);
  bar->addSpacing(QFontMetrics(font()).averageCharWidth());
  bar->addWidget(toLabel);
  bar->addWidget(to_);
  bar->addSpacing(QFontMetrics(font()).averageCharWidth() * 2);
  message_ = new QLabel;
  message_->setTextFormat(Qt::PlainText);
  bar->addWidget(message_, 1);
  layout->addLayout(bar);
  graph_ = new CompareGraph;
  layout->addWidget(graph_, 1);
  auto* hint = new QLabel(tr("Wheel: zoom the time. Ctrl+wheel: zoom the values. Drag: pan. Shift+drag: zoom into a "
                             "rectangle. Double click: all. Click a name: hide or show that logger."));
  hint->setWordWrap(true);
  hint->setEnabled(false);
  layout->addWidget(hint);

  task_ = new BackgroundTask(this);
  rangeEdited_ = new QTimer(this);
  rangeEdited_->setSingleShot(true);
  rangeEdited_->setInterval(400);
  connect(rangeEdited_, &QTimer::timeout, this, &CompareWindow::Load);
  connect(from_, &QDateEdit::dateChanged, rangeEdited_, qOverload<>(&QTimer::start));
  connect(to_, &QDateEdit::dateChanged, rangeEdited_, qOverload<>(&QTimer::start));
  connect(quantity_, &QComboBox::currentIndexChanged, this, &CompareWindow::Load);
  Load();
}

CompareWindow::~CompareWindow() = default;

TCompareQuantity CompareWindow::Quantity() const {
  return static_cast<TCompareQuantity>(quantity_->currentData().toInt());
}

bool CompareWindow::SetQuantity(TCompareQuantity q) {
  const int index = quantity_->findData(static_cast<int>(q));
  if (index < 0) return false;
  if (index == quantity_->currentIndex()) Load();
  else quantity_->setCurrentIndex(index);
  return true;
}

QString CompareWindow::Message() const { return message_->text(); }

void CompareWindow::Load() {
  rangeEdited_->stop();
  if (quantity_->count() == 0) {
    message_->setText(tr("These loggers have no series to compare."));
    emit seriesShown();
    return;
  }
  if (task_->Running()) {
    // The reading under way is for other choices: it stops, and this one follows.
    pending_ = true;
    task_->Cancel();
    return;
  }
  pending_ = false;
  const TCompareQuantity q = Quantity();
  std::vector<std::string> serials;
  for (const archive::TLogger& l : loggers_) serials.push_back(l.serial);
  const std::int64_t from = StartOf(from_->date()), to = StartOf(to_->date().addDays(1)) - 1;
  auto result = std::make_shared<std::vector<archive::TComparedSeries>>();
  message_->setText(tr("Reading…"));
  task_->Start(
      tr("Reading"),
      [url = url_, serials, q, from, to, result](TaskControl& control) {
        // A connection of its own: the window's thread keeps the archive window's.
        archive::TArchive archive = archive::TArchive::Open(url);
        *result = archive::CompareSeries(archive, serials, q, from, to, [&] { return control.Cancelled(); });
      },
      [this, q, from, to, result](const QString& error, bool cancelled) {
        if (pending_) {
          Load();
          return;
        }
        if (cancelled) return;
        if (!error.isEmpty()) {
          message_->setText(tr("The archive cannot be read: %1").arg(error));
          emit seriesShown();
          return;
        }
        std::size_t values = 0;
        for (const auto& s : *result) values += s.values.size();
        // Another quantity of the same range keeps the time the user zoomed to.
        const bool keepTime = shownRange_ == std::pair(from, to) && !graph_->Shown().empty();
        shownRange_ = {from, to};
        graph_->SetSeries(std::move(*result), AxisTitle(q), keepTime);
        QString text = values == 1 ? tr("1 value") : tr("%1 values").arg(QLocale().toString(static_cast<qulonglong>(values)));
        if (values == 0) text = tr("No values in this time range.");
        else if (q == TCompareQuantity::stemRaw || q == TCompareQuantity::stemMicro)
          text = tr("%1; each dendrometer from its first value in the range").arg(text);
        message_->setText(text);
        emit seriesShown();
      });
}

}  // namespace quern::viewer
