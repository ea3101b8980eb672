// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/results_window.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/file_check.h"
#include "model/format_datetime.h"
#include "store/dmd.h"
#include "viewer/background_task.h"
#include "viewer/guard.h"

namespace quern::viewer {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The two images of a result line: a green tick and a red cross.
QIcon StateIcon(bool passed) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(passed ? QColor(0, 150, 0) : QColor(210, 0, 0), 3);
  p.setPen(pen);
  if (passed) {
    p.drawLine(3, 8, 7, 12);
    p.drawLine(7, 12, 13, 3);
  } else {
    p.drawLine(3, 3, 13, 13);
    p.drawLine(13, 3, 3, 13);
  }
  return QIcon(pm);
}

// A number of minutes as a person reads it: "45 min", "3 h 20 min", "965 days".
QString Duration(std::int64_t minutes) {
  if (minutes < 120) return ResultsWindow::tr("%1 min").arg(minutes);
  if (minutes < 48 * 60) return ResultsWindow::tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
  return ResultsWindow::tr("%1 days").arg(minutes / 1440);
}

// A result line in plain words; files and quern-cli keep the checks' own wording.
std::pair<QString, QString> Words(const TEvent& e, const std::filesystem::path& savedCopy) {
  const QString found = e.amount == 0 ? ResultsWindow::tr("none") : ResultsWindow::tr("%1 found").arg(e.amount);
  const auto age = [&] {
    return e.amount < 0 ? ResultsWindow::tr("%1 in the future").arg(Duration(-e.amount))
                        : ResultsWindow::tr("%1 ago").arg(Duration(e.amount));
  };
  switch (e.item) {
    case TCheckItem::lastEvent: return {ResultsWindow::tr("Newest measurement"), age()};
    case TCheckItem::lastSavedEvent: return {ResultsWindow::tr("Newest in the data file"), age()};
    case TCheckItem::interval:
      return {ResultsWindow::tr("Interval"), ResultsWindow::tr("%1 between the last two").arg(Duration(e.amount))};
    case TCheckItem::missing: return {ResultsWindow::tr("Gaps in the data"), found};
    case TCheckItem::redundant: return {ResultsWindow::tr("Duplicate measurements"), found};
    case TCheckItem::duplicateFreeCopy:
      return {ResultsWindow::tr("Copy without duplicates"),
              e.Passed() ? ResultsWindow::tr("saved as %1").arg(Q(savedCopy.filename().string()))
                         : ResultsWindow::tr("not saved: %1").arg(Q(e.Detail))};
    case TCheckItem::suspect: return {ResultsWindow::tr("Suspect temperatures or counts"), found};
  }
  return {Q(e.Subject), Q(e.Detail)};
}

struct CheckOutcome {
  std::vector<TEvent> events;
  std::vector<TMereni> susp;
  std::filesystem::path savedCopy;
  std::vector<std::string> log;
  std::size_t count = 0;
  std::string serial;
};

}  // namespace

ResultsWindow::ResultsWindow(const AppContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), ini_(ctx.ini, ctx.home), task_(new BackgroundTask(this)) {
  setWindowTitle(tr("Results"));
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({tr("State"), tr("Description"), tr("Detail")});
  list_->setColumnWidth(0, 50);
  list_->setColumnWidth(1, 130);
  list_->setColumnWidth(2, 310);
  file_ = new QLabel(this);
  folder_ = new QLabel(this);
  log_ = new QPlainTextEdit(this);
  log_->setReadOnly(true);
  log_->setMaximumHeight(110);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  auto* ok = new QPushButton(tr("OK"), this);
  auto* layout = new QVBoxLayout(this);
  auto* names = new QHBoxLayout;
  names->addWidget(new QLabel(tr("File name:"), this));
  names->addWidget(file_, 1);
  auto* folders = new QHBoxLayout;
  folders->addWidget(new QLabel(tr("Data folder:"), this));
  folders->addWidget(folder_, 1);
  layout->addLayout(names);
  layout->addLayout(folders);
  layout->addWidget(list_, 1);
  layout->addWidget(log_);
  layout->addWidget(progress_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(tr("Close with Esc, Enter or Space"), this));
  bottom->addStretch();
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  new QShortcut(QKeySequence(Qt::Key_Space), this, [this] { accept(); });
  connect(task_, &BackgroundTask::progress, this, [this](qint64 pos, qint64 max) {
    progress_->setMaximum(max > 0 || task_->Running() ? static_cast<int>(max) : 1);
    progress_->setValue(static_cast<int>(pos));
  });
  resize(560, 420);
}

ResultsWindow::~ResultsWindow() {
  task_->Cancel();
  task_->Wait();
}

bool ResultsWindow::Busy() const { return task_->Running(); }
void ResultsWindow::WaitForChecks() {
  while (task_->Running()) task_->Wait();
}

TDateTime ResultsWindow::Now() const { return now_ >= 0 ? now_ : NowUTC(); }

void ResultsWindow::SetFile(const std::filesystem::path& dataFile) {
  file_->setText(Q(dataFile.filename().string()));
  folder_->setText(Q(dataFile.parent_path().string()));
  list_->clear();
  log_->clear();
  events_.clear();
  susp_.clear();
  savedCopy_.clear();
}

void ResultsWindow::CheckFile(const std::filesystem::path& dataFile) {
  const std::filesystem::path file = dataFile.is_absolute() ? dataFile : ctx_.home / dataFile;
  SetFile(file);
  auto out = std::make_shared<CheckOutcome>();
  const config::TIniSettings ini = ini_;
  const TDateTime now = Now();
  task_->Start(
      tr("Checking"),
      [=](TaskControl& c) {
        TFileCheck r = CheckDataFile(file, ini, ini.ModeCode(), now,
                                     [&c](std::size_t pos, std::size_t max) { return c.Progress(pos, max); });
        out->events = std::move(r.events);
        out->susp = std::move(r.susp);
        out->savedCopy = r.savedCopy;
        out->log = std::move(r.log);
        out->count = r.list.size();
        out->serial = r.load.serial;
      },
      [this, out](const QString& error, bool) {
        if (error.isEmpty()) {
          events_ = std::move(out->events);
          susp_ = std::move(out->susp);
          savedCopy_ = out->savedCopy;
          setWindowTitle(tr("Serial %1, %2 measurements").arg(Q(out->serial)).arg(out->count));
          for (const std::string& l : out->log) log_->appendPlainText(Q(l));
          ShowEvents();
        } else {
          log_->appendPlainText(error);
        }
        emit checked(error);
      });
}

void ResultsWindow::CheckList(std::vector<TMereni> list, const std::filesystem::path& dataFile, TDeviceType kind,
                              bool wasBreak) {
  SetFile(dataFile);
  if (!list.empty())
    setWindowTitle(tr("Serial %1, %2 measurements").arg(Q(list.front().serial.str())).arg(list.size()));
  auto data = std::make_shared<std::vector<TMereni>>(std::move(list));
  auto out = std::make_shared<CheckOutcome>();
  const config::TIniSettings ini = ini_;
  const TDateTime now = Now();
  task_->Start(
      tr("Checking"),
      [=](TaskControl& c) {
        TDatasetCheck check = DatasetCheckFor(dataFile, ini, kind);
        check.WasBreak = wasBreak;
        check.OnProgress = [&c](std::size_t pos, std::size_t max) { return c.Progress(pos, max); };
        out->events = check.DoAnalysis(data.get(), now);
        out->susp = check.SuspList();
        out->savedCopy = check.SavedCopy();
        out->log = check.TextLog();
      },
      [this, out](const QString& error, bool) {
        if (error.isEmpty()) {
          events_ = std::move(out->events);
          susp_ = std::move(out->susp);
          savedCopy_ = out->savedCopy;
          for (const std::string& l : out->log) log_->appendPlainText(Q(l));
          ShowEvents();
        } else {
          log_->appendPlainText(error);
        }
        emit checked(error);
      });
}

void ResultsWindow::ShowEvents() {
  list_->clear();
  list_->setColumnWidth(0, 50);
  list_->setColumnWidth(1, 130);
  list_->setColumnWidth(2, 310);
  for (const TEvent& e : events_) {
    const auto [subject, detail] = Words(e, savedCopy_);
    auto* item = new QTreeWidgetItem(list_, {QString(), subject, detail});
    item->setToolTip(2, Q(e.Detail));
    item->setIcon(0, StateIcon(e.Passed()));
    item->setData(0, Qt::UserRole, e.Passed());
  }
}

}  // namespace quern::viewer
