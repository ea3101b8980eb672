// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/archive_window.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "archive/archive.h"
#include "archive/file_import.h"
#include "archive/series_file.h"
#include "archive/status.h"
#include "config/ini_load.h"
#include "viewer/archive_compare_window.h"
#include "viewer/log_window.h"
#include "viewer/quantities.h"

namespace quern::viewer {

namespace {

enum Column { cSerial, cKind, cSite, cState, cLast, cDays, cRecords, cBattery, cCapacity, cCount };

QColor ColourOf(archive::TAttention level) {
  switch (level) {
    case archive::TAttention::Alarm: return QColor(255, 190, 190);
    case archive::TAttention::Notice: return QColor(255, 230, 160);
    default: return QColor(200, 235, 200);
  }
}

config::TIniLoad Settings(const AppContext& ctx) { return config::TIniLoad(ctx.ini, ctx.home); }

}  // namespace

ArchiveWindow::ArchiveWindow(const AppContext& ctx, std::string url, QWidget* parent)
    : QWidget(parent), ctx_(ctx), url_(std::move(url)) {
  setWindowTitle(tr("Archive"));
  resize(1000, 560);
  seriesFolder_ = std::filesystem::temp_directory_path() / ("quern-archive-series-" + std::to_string(::getpid()));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(tr("Overdue after")));
  overdue_ = new QSpinBox;
  overdue_->setRange(1, 3650);
  overdue_->setValue(90);
  overdue_->setSuffix(tr(" days"));
  bar->addWidget(overdue_);
  auto* refresh = new QPushButton(tr("Refresh"));
  show_ = new QPushButton(tr("Show series"));
  show_->setToolTip(tr("Opens the whole series of the logger in the viewer"));
  bar->addWidget(refresh);
  bar->addWidget(show_);
  bar->addSpacing(QFontMetrics(font()).averageCharWidth() * 2);
  auto* siteLabel = new QLabel(tr("S&ite"));
  site_ = new QComboBox;
  site_->setPlaceholderText(tr("Select a site"));
  site_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  siteLabel->setBuddy(site_);
  bar->addWidget(siteLabel);
  bar->addWidget(site_);
  compareButton_ = new QPushButton(tr("&Compare"));
  compareButton_->setToolTip(tr("Draws the series of the selected loggers over each other"));
  bar->addWidget(compareButton_);
  bar->addStretch();
  layout->addLayout(bar);
  table_ = new QTableWidget(0, cCount);
  table_->setHorizontalHeaderLabels({tr("Serial"), tr("Kind"), tr("Site"), tr("State"), tr("Last download"),
                                     tr("Days since"), tr("Records"), tr("Battery"), tr("Memory used")});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setSectionResizeMode(cState, QHeaderView::Stretch);
  table_->verticalHeader()->hide();
  layout->addWidget(table_);
  message_ = new QLabel;
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  layout->addWidget(message_);

  connect(refresh, &QPushButton::clicked, this, &ArchiveWindow::Refresh);
  connect(overdue_, &QSpinBox::valueChanged, this, &ArchiveWindow::Refresh);
  connect(show_, &QPushButton::clicked, this, [this] { ShowSeries(table_->currentRow()); });
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowSeries(row); });
  connect(site_, &QComboBox::activated, this, [this](int index) { SelectSite(site_->itemText(index)); });
  connect(compareButton_, &QPushButton::clicked, this, &ArchiveWindow::Compare);
  connect(table_, &QTableWidget::itemSelectionChanged, this,
          [this] { compareButton_->setEnabled(table_->selectionModel()->hasSelection()); });
  Refresh();
}

ArchiveWindow::~ArchiveWindow() {
  std::error_code ec;
  std::filesystem::remove_all(seriesFolder_, ec);
}

void ArchiveWindow::Refresh() {
  table_->setRowCount(0);
  loggers_.clear();
  site_->clear();
  try {
    if (!archive_) archive_ = std::make_unique<archive::TArchive>(archive::TArchive::Open(url_));
    loggers_ = archive_->Loggers();
    const std::vector<archive::TLogger>& loggers = loggers_;
    QStringList sites;
    for (const archive::TLogger& l : loggers)
      if (!l.site.empty()) sites << QString::fromStdString(l.site);
    sites.sort(Qt::CaseInsensitive);
    sites.removeDuplicates();
    site_->addItems(sites);
    site_->setCurrentIndex(-1);
    const std::int64_t now = archive::NowUtc();
    table_->setRowCount(static_cast<int>(loggers.size()));
    for (int row = 0; row < static_cast<int>(loggers.size()); ++row) {
      const archive::TLogger& l = loggers[static_cast<std::size_t>(row)];
      const archive::TLoggerState state = archive::LoggerState(l, now, overdue_->value());
      auto put = [&](int column, const std::string& text) {
        auto* item = new QTableWidgetItem(QString::fromStdString(text));
        table_->setItem(row, column, item);
        return item;
      };
      put(cSerial, l.serial);
      table_->setItem(row, cKind, new QTableWidgetItem(Quantities::DeviceKindName(l.kind)));
      put(cSite, l.site);
      QTableWidgetItem* s = put(cState, state.words);
      s->setBackground(ColourOf(state.level));
      s->setForeground(Qt::black);
      put(cLast, l.lastDownload ? archive::FormatUtc(*l.lastDownload) + " UTC" : std::string());
      put(cDays, l.lastDownload ? std::to_string(archive::DaysSince(l, now)) : std::string());
      put(cRecords, std::to_string(l.records));
      put(cBattery, l.battery ? std::to_string(*l.battery) : std::string());
      put(cCapacity, l.capacity ? std::to_string(*l.capacity) + " %" : std::string());
    }
    table_->resizeColumnsToContents();
    message_->setText(loggers.empty() ? tr("The archive holds no logger yet: downloads are added to it as they are made.")
                                      : tr("To compare loggers, select them (Ctrl+click or Shift+click) or pick a site, "
                                           "then click Compare."));
  } catch (const std::exception& e) {
    archive_.reset();
    message_->setText(tr("The archive cannot be read: %1").arg(QString::fromStdString(e.what())));
  }
  show_->setEnabled(table_->rowCount() > 0);
  site_->setEnabled(site_->count() > 0);
  compareButton_->setEnabled(table_->selectionModel()->hasSelection());
}

void ArchiveWindow::SelectSite(const QString& site) {
  table_->clearSelection();
  const auto rows = QItemSelectionModel::Rows | QItemSelectionModel::Select;
  for (int row = 0; row < table_->rowCount(); ++row)
    if (table_->item(row, cSite)->text() == site) table_->selectionModel()->select(table_->model()->index(row, 0), rows);
}

void ArchiveWindow::Compare() {
  std::vector<archive::TLogger> chosen;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    if (index.row() < static_cast<int>(loggers_.size())) chosen.push_back(loggers_[static_cast<std::size_t>(index.row())]);
  if (chosen.empty()) return;
  std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.serial < b.serial; });
  compare_ = std::make_unique<CompareWindow>(url_, std::move(chosen));
  compare_->show();
  compare_->raise();
}

void ArchiveWindow::ShowSeries(int row) {
  if (row < 0 || row >= table_->rowCount() || !archive_) return;
  const std::string serial = table_->item(row, cSerial)->text().toStdString();
  try {
    const config::TIniLoad ini = Settings(ctx_);
    const std::filesystem::path file =
        archive::WriteSeriesDataFile(*archive_, serial, seriesFolder_, archive::PlaceholdersOf(ini));
    if (!viewer_) viewer_ = std::make_unique<LogWindow>(ctx_);
    viewer_->show();
    viewer_->raise();
    viewer_->ShowPath(file);
  } catch (const std::exception& e) {
    message_->setText(tr("The series of %1 cannot be shown: %2")
                          .arg(QString::fromStdString(serial), QString::fromStdString(e.what())));
  }
}

int RunFleet(const AppContext& ctx, const std::optional<std::string>& url) {
  const config::TIniLoad ini = Settings(ctx);
  ArchiveWindow window(ctx, archive::ResolveArchiveUrl(url.value_or(""), ini.ArchiveUrl, ctx.home.string()));
  window.show();
  return QApplication::exec();
}

}  // namespace quern::viewer
