// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/log_window.h"

#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <spdlog/spdlog.h>

#include "analysis/command_file.h"
#include "analysis/data_file_reader.h"
#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "analysis/viewer_layout.h"
#include "model/datetime.h"
#include "model/decimal.h"
#include "parser/schrott.h"
#include "store/partial_downloads.h"
#include "viewer/background_task.h"
#include "viewer/browser_panel.h"
#include "viewer/calibration_page.h"
#include "viewer/conversions.h"
#include "viewer/file_list_model.h"
#include "viewer/graph_page.h"
#include "viewer/elided_label.h"
#include "viewer/guard.h"
#include "viewer/log_graph.h"
#include "viewer/qt_time.h"
#include "viewer/quantities.h"
#include "viewer/row_model.h"
#include "viewer/time_dialog.h"

namespace quern::viewer {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// What a file read hands to the window.
struct LoadedFile {
  TLoadResult result;
  TViewerRows rows;
  GraphPoints points;
  std::vector<RAvg> avg;
};

}  // namespace

LogWindow::LogWindow(const AppContext& ctx, QWidget* parent)
    : QMainWindow(parent),
      ctx_(ctx),
      ini_(ctx.ini, ctx.home),
      dmd_(ctx.home),
      calibLogic_(calib_, dmd_),
      format_(DefaultFormatSettings()) {
  setWindowTitle(tr("Log view"));
  setObjectName(QStringLiteral("fLog"));
  RefuseUnreadableDateTimeFormats(ini_);
  ApplyDataFileSettings(ini_, dmd_);
  calib_.A = ini_.polyA;
  calib_.B = ini_.polyB;
  calib_.C = ini_.polyC;
  calibPlus_ = ini_.CalibPlus;
  autoSaveGraph_ = ini_.AutoSaveGraph;
  task_ = new BackgroundTask(this);

  pages_ = new QTabWidget(this);
  BuildGraphPage();
  BuildCalibrationPage();
  BuildBrowser();
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->addWidget(pages_);
  splitter_->addWidget(browser_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({3000, 1000});
  setCentralWidget(splitter_);

  // The status texts give way (shortened with "...") so progress and Cancel stay on a
  // small or scaled screen; widths come from the font.
  status1_ = new ElidedLabel(this);
  status2_ = new ElidedLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setMaximumWidth(fontMetrics().averageCharWidth() * 24);
  progress_->setTextVisible(false);
  progress_->setVisible(false);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setEnabled(false);
  statusBar()->addWidget(status1_, 1);
  statusBar()->addWidget(status2_, 0);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [this] { task_->Cancel(); });
  connect(task_, &BackgroundTask::progress, this, [this](qint64 pos, qint64 max) {
    // An unknown maximum shows the busy bar, but only while something runs.
    progress_->setMaximum(max > 0 || task_->Running() ? static_cast<int>(std::min<qint64>(max, INT_MAX)) : 1);
    progress_->setValue(static_cast<int>(std::min<qint64>(pos, INT_MAX)));
  });

  auto* menu = menuBar()->addMenu(tr("&File"));
  menu->addAction(tr("Open folder..."), this, [this] {
    Guarded(this, [&] {
      const QString dir = QFileDialog::getExistingDirectory(this, tr("Data folder"), Q(dataFolder_));
      if (!dir.isEmpty()) ShowPath(dir.toStdString());
    });
  });
  menu->addAction(tr("Select time..."), this, [this] { Guarded(this, [&] { SelectTime(); }); });
  // Esc stops running work; it never closes the window (nor ends quern --view).
  new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { task_->Cancel(); });

  BindCalendar();
  UpdateMonthArrows();
  {
    const QSignalBlocker b1(from_), b2(to_);
    from_->setDateTime(ToQDateTime(Today()));
    to_->setDateTime(ToQDateTime(Today()));
  }
  SetDeviceType(dUnknown);
  UpdateStatColumns(false);
  // As large as is comfortable, never larger than the screen it opens on.
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect room = where != nullptr ? where->availableGeometry() : QRect(0, 0, 1200, 820);
  // The frame is not known before the window is shown: leave a tenth for it.
  resize(std::min(1200, room.width() * 9 / 10), std::min(820, room.height() * 9 / 10));
}

LogWindow::~LogWindow() {
  // The worker may still use the window's data: end it before the members go.
  task_->Cancel();
  task_->Wait();
}

void LogWindow::BuildGraphPage() {
  graphPage_ = new GraphPage(pages_);
  from_ = graphPage_->from;
  to_ = graphPage_->to;
  month_ = graphPage_->month;
  prev_ = graphPage_->prev;
  next_ = graphPage_->next;
  show_ = graphPage_->show;
  graph_ = graphPage_->graph;
  pages_->addTab(graphPage_, tr("Graph"));

  connect(from_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
    Guarded(this, [&] { cal_.SetdFrom(FromQDateTime(t)); });
  });
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& t) {
    Guarded(this, [&] { cal_.SetdTo(FromQDateTime(t)); });
  });
  connect(month_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    Guarded(this, [&] { cal_.SetMonth(index + 1); });
  });
  connect(prev_, &QPushButton::clicked, this, [this] { Guarded(this, [&] { cal_.PrevMonth(); }); });
  connect(next_, &QPushButton::clicked, this, [this] { Guarded(this, [&] { cal_.NextMonth(); }); });
  connect(show_, &QPushButton::clicked, this, [this] { Guarded(this, [&] { ShowRange(); }); });
  connect(graphPage_->savePicture, &QPushButton::clicked, this, [this] {
    Guarded(this, [&] {
      QFileDialog dialog(this, tr("Save picture"), Q(DefaultPicturePath()),
                         tr("PNG pictures (*.png);;PDF documents (*.pdf);;JPEG pictures (*.jpg *.jpeg);;"
                            "Bitmap pictures (*.bmp)"));
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setDefaultSuffix(QStringLiteral("png"));
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
      SavePicture(dialog.selectedFiles().front().toStdString());
    });
  });
  connect(graph_, &LogGraph::viewRangeChanged, this, [this](TDateTime from, TDateTime to) {
    // Zoom and pan move From and To with the view (the next "Show" reads that range).
    if (graph_->Message().isEmpty() && to > from) SetShownRange(from, to);
  });
  connect(graph_, &LogGraph::saveBitmapRequested, this, [this] { Guarded(this, [&] { SaveGraphBitmap(""); }); });
  connect(graphPage_->fixTime, &QPushButton::clicked, this, [this] {
    Guarded(this, [&] {
      const bool folder = graphPage_->wholeFolder->isChecked();
      QMessageBox box(QMessageBox::Question, tr("Fix times"),
                      folder ? tr("Write a copy of every data file of %1 with its times in the date format of the "
                                  "settings? Each copy is named conv_ and the file's name; the files stay as they are.")
                                   .arg(Q(browsedFolder_))
                             : tr("Write a copy of %1 with its times in the date format of the settings? The copy is "
                                  "named conv_ and the file's name; the file stays as it is.")
                                   .arg(Q(dataFile_.filename())),
                      QMessageBox::NoButton, this);
      QPushButton* convert = box.addButton(tr("Convert"), QMessageBox::AcceptRole);
      box.addButton(QMessageBox::Cancel);
      box.exec();
      if (box.clickedButton() == convert) ConvertFiles(folder);
    });
  });
  connect(graphPage_->fileBrowser, &QCheckBox::toggled, this,
          [this](bool on) { Guarded(this, [&] { ShowFileViewer(on); }); });
  dataControls_ = {from_, to_, month_, prev_, next_, show_, graphPage_->fixTime, graphPage_->wholeFolder};
}

void LogWindow::BuildCalibrationPage() {
  calibPage_ = new CalibrationPage(pages_);
  rowModel_ = new RowTableModel(rows_, this);
  rowModel_->SetDateTimeFormat(ini_.DateTimeFormat);
  calibPage_->table->setModel(rowModel_);
  calibPage_->table->setItemDelegateForColumn(static_cast<int>(TRowColumn::datetime), new FrameDelegate(this));
  // Each column as wide as its title and its first rows need (not all rows: a full
  // memory would take long).
  calibPage_->table->horizontalHeader()->setResizeContentsPrecision(200);
  connect(rowModel_, &QAbstractItemModel::modelReset, calibPage_->table, &QTableView::resizeColumnsToContents);
  connect(rowModel_, &QAbstractItemModel::headerDataChanged, calibPage_->table, &QTableView::resizeColumnsToContents);
  calibPage_->table->horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
  // Shown whatever ShowCalib says: the table lives on this page.
  pages_->addTab(calibPage_, tr("Calibration"));
  CalibrationPage* c = calibPage_;
  c->shiftZero->setChecked(calibPlus_);
  connect(c->table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    Guarded(this, [&] {
      if (Busy()) return;
      rowModel_->ClickColumn(column);
      calibPage_->table->horizontalHeader()->setSortIndicator(
          rows_.SortColumn(), rows_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
  });
  connect(c->soilType, qOverload<int>(&QComboBox::activated), this,
          [this](int) { Guarded(this, [&] { ApplyProfile(TApplyTrigger::Selector); }); });
  connect(c->calibrate, &QPushButton::clicked, this, [this] { Guarded(this, [&] { Calibrate(); }); });
  connect(c->shiftZero, &QCheckBox::toggled, this, [this](bool on) { Guarded(this, [&] { SetCalibPlus(on); }); });
  connect(c->localTime, &QCheckBox::toggled, this, [this](bool on) { Guarded(this, [&] { SetShowLocalTime(on); }); });
  connect(c->statistics, &QCheckBox::toggled, this, [this](bool on) { Guarded(this, [&] { SwitchStatistics(on); }); });
  connect(c->calibrateDirectory, &QPushButton::clicked, this, [this] { Guarded(this, [&] { CalibrateDirectory(); }); });
  connect(c->loadCommand, &QPushButton::clicked, this, [this] {
    Guarded(this, [&] {
      const QString file = QFileDialog::getOpenFileName(this, tr("Rebuild data files from a command log"), Q(dataFolder_),
                                                        tr("Command logs (command_*.csv);;All files (*)"));
      if (!file.isEmpty()) LoadCommand(file.toStdString());
    });
  });
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
    if (pages_->widget(index) == calibPage_)
      Guarded(this, [&] {
        LoadProfiles();
        if (calibPage_->soilType->count() > 0) ApplyProfile(TApplyTrigger::None);
        UpdateStatColumns(showStatistics_);
      });
  });
  dataControls_.insert(dataControls_.end(), {c->soilType, c->calibrate, c->calibrateDirectory, c->loadCommand,
                                             c->shiftZero, c->statistics});
  LoadProfiles();
}

void LogWindow::BuildBrowser() {
  browser_ = new BrowserPanel(this);
  fileModel_ = browser_->fileModel;
  fileView_ = browser_->fileView;
  connect(browser_, &BrowserPanel::folderClicked, this,
          [this](const std::filesystem::path& folder) { Guarded(this, [&] { ScanFolder(folder, {}); }); });
  connect(browser_, &BrowserPanel::fileClicked, this, [this](int row) { Guarded(this, [&] { FileClicked(row); }); });
  connect(browser_, &BrowserPanel::sortClicked, this, [this](int column) {
    Guarded(this, [&] {
      if (Busy()) return;
      fileModel_->ClickColumn(column);
      browser_->ShowSort();
    });
  });
  dataControls_.insert(dataControls_.end(), {browser_->dirView, fileView_});
}

void LogWindow::BindCalendar() {
  cal_.OnFrom = [this](TCal& c) {
    const QSignalBlocker b(from_);
    from_->setDateTime(ToQDateTime(c.dFrom()));
  };
  cal_.OnTo = [this](TCal& c) {
    const QSignalBlocker b(to_);
    to_->setDateTime(ToQDateTime(c.dTo()));
  };
  cal_.OnMonth = [this](TCal& c) {
    const QSignalBlocker b(month_);
    month_->setCurrentIndex(c.Month() >= 1 ? c.Month() - 1 : -1);
  };
  cal_.OnChange = [this](TCal&) { UpdateMonthArrows(); };
}

void LogWindow::SetShownRange(TDateTime from, TDateTime to) {
  cal_.SetdFrom(from);
  cal_.SetdTo(to);
  const QSignalBlocker b1(from_), b2(to_);
  from_->setDateTime(ToQDateTime(cal_.dFrom()));
  to_->setDateTime(ToQDateTime(cal_.dTo()));
}

void LogWindow::SetDataRange(TDateTime first, TDateTime last) {
  dataFirst_ = first;
  dataLast_ = last;
  UpdateMonthArrows();
}

// The arrows go only to months that hold data: before the first month and after the
// last there is nothing to show.
void LogWindow::UpdateMonthArrows() {
  if (Busy()) return;
  int y = 0, m = 0, d = 0;
  DecodeDate(cal_.dFrom(), y, m, d);
  const TDateTime monthStart = EncodeDate(y, m, 1);
  const TDateTime nextStart = m == 12 ? EncodeDate(y + 1, 1, 1) : EncodeDate(y, m + 1, 1);
  const bool data = dataLast_ >= dataFirst_ && dataFirst_ > 0;
  prev_->setEnabled(data && dataFirst_ < monthStart);
  next_->setEnabled(data && dataLast_ >= nextStart);
}


std::filesystem::path LogWindow::Resolve(const std::filesystem::path& p) const {
  return p.is_absolute() ? p : ctx_.home / p;
}

QTableView* LogWindow::Table() const { return calibPage_->table; }

bool LogWindow::Busy() const { return task_->Running(); }
void LogWindow::CancelTask() { task_->Cancel(); }
void LogWindow::WaitForTask() {
  while (task_->Running()) task_->Wait();
}

void LogWindow::SetBusy(bool busy) {
  for (QWidget* w : dataControls_) w->setEnabled(!busy);
  cancel_->setEnabled(busy);
  // An idle bar would read as an empty field.
  progress_->setVisible(busy);
  if (!busy) UpdateMonthArrows();
}

bool LogWindow::StartTask(const QString& title, std::function<void(TaskControl&)> work,
                          std::function<void(const QString&, bool)> done) {
  if (task_->Running()) {
    ShowStatus(tr("Busy: wait for the running work or cancel it"));
    return false;
  }
  SetBusy(true);
  ShowStatus(title);
  return task_->Start(title, std::move(work), [this, done = std::move(done)](const QString& error, bool cancelled) {
    SetBusy(false);
    Guarded(this, [&] {
      if (!error.isEmpty()) {
        ShowStatus(error);
        ShowError(this, error);
      } else if (cancelled) {
        ShowStatus(tr("Cancelled"));
      }
      if (done) done(error, cancelled);
    });
    emit taskEnded(error, cancelled);
  });
}

void LogWindow::ShowStatus(const QString& text, const QString& second) {
  status1_->SetFullText(text);
  status2_->SetFullText(second);
}

// --- browser ----------------------------------------------------------------------

void LogWindow::ShowPath(const std::filesystem::path& folderOrFile) {
  // Called from the main window's actions too: a path that is not there is shown, never thrown.
  Guarded(this, [&] {
    const std::filesystem::path p = Resolve(folderOrFile);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      SetDataFolder(p);
      ScanFolder(p, {});
    } else if (std::filesystem::is_regular_file(p, ec)) {
      // The file first, its folder's list after: the reader's first pass gives the
      // file's entry, so the list does not read it once more before it is shown.
      SetDataFolder(p.parent_path());
      BrowseTo(p.parent_path());
      dataFile_ = p;
      setWindowTitle(Title());
      LoadFile(p, -1, -1, [this, folder = p.parent_path()](const TLoadResult& r) {
        SetDataRange(r.summary.node.dataFrom, r.summary.node.dataTo);
        ScanFolder(folder, r.summary.node.filename, r.summary.node);
      });
    } else if (std::filesystem::exists(p, ec)) {
      // A FIFO or a device: reading it could wait for ever or never end.
      const QString text = tr("Not a data file (not a regular file): %1").arg(Q(p));
      ShowStatus(text);
      throw std::runtime_error(text.toStdString());
    } else {
      const QString text = tr("No such folder or file: %1").arg(Q(p));
      ShowStatus(text);
      throw std::runtime_error(text.toStdString());
    }
  });
}

std::filesystem::path LogWindow::DefaultFolder() const {
  std::error_code ec;
  const std::filesystem::path folder = dmd_.SaveFolder();
  return std::filesystem::is_directory(folder, ec) ? folder : ctx_.home;
}

void LogWindow::SetDataFolder(const std::filesystem::path& folder) {
  dataFolder_ = Resolve(folder);
  std::error_code ec;
  if (!std::filesystem::is_directory(dataFolder_, ec)) throw std::runtime_error("Folder with data doesnt exist");
  dmd_.SetSaveFolder(dataFolder_.string());
}

void LogWindow::ShowFileViewer(bool on) {
  enableViewer_ = on;
  browser_->setVisible(on);
  {
    const QSignalBlocker b(graphPage_->fileBrowser);
    graphPage_->fileBrowser->setChecked(on);
  }
  if (on && !dataFolder_.empty()) ScanFolder(dataFolder_, {});
}

void LogWindow::BrowseTo(const std::filesystem::path& folder) {
  browsedFolder_ = folder;
  browser_->BrowseTo(folder);
}

void LogWindow::ScanFolder(const std::filesystem::path& folder, const std::string& select,
                           std::optional<RFileNode> shown) {
  if (Busy()) {
    ShowStatus(tr("Busy: wait for the running work or cancel it"));
    return;
  }
  BrowseTo(folder);
  auto result = std::make_shared<TScanResult>();
  const TFormatSettings fallback = format_;
  StartTask(
      tr("Reading %1").arg(Q(folder)),
      [result, folder, fallback, shown](TaskControl& c) {
        TScanOptions options;
        options.progress = [&c](std::size_t n, std::size_t) { return c.Progress(n, 0); };
        options.known = shown;
        *result = quern::ScanFolder(folder, fallback, options);
      },
      [this, result, select, shown](const QString& error, bool) {
        if (!error.isEmpty()) return;
        format_ = result->format;
        lastErrors_ = result->errors;
        for (const std::string& e : result->errors) spdlog::warn("viewer: {}", e);
        fileModel_->SetList(std::move(result->list));
        fileView_->resizeColumnsToContents();
        ShowStatus(fileModel_->rowCount() == 1 ? tr("1 data file") : tr("%n data files", nullptr, fileModel_->rowCount()),
                   result->errors.empty() ? QString() : tr("%n unreadable", nullptr, static_cast<int>(result->errors.size())));
        if (fileModel_->rowCount() == 0 && !shown) {
          ShowNothing();
          graph_->ShowMessage(tr("No data files here yet"), cal_.dFrom(), cal_.dTo());
          ShowStatus(tr("No data files here yet: %1").arg(Q(browsedFolder_)));
          return;
        }
        int row = select.empty() ? -1 : fileModel_->RowOf(select);
        if (shown) {
          if (row >= 0) fileView_->selectRow(row);  // already on the graph
          return;
        }
        if (row < 0) {
          // The newest readable file by its write time; among equals the one listed first.
          const auto& list = fileModel_->List();
          for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].error.empty() && (row < 0 || list[i].created > list[static_cast<std::size_t>(row)].created))
              row = static_cast<int>(i);
          if (row < 0) return;
        }
        FileClicked(row);
      });
}

QString LogWindow::Title() const {
  // A download that ended early is said wherever its file is shown.
  std::error_code ec;
  const bool partial = !dataFile_.empty() && std::filesystem::is_regular_file(dataFile_, ec) && IsPartial(dataFile_);
  const QString name = Q(dataFile_.filename());
  if (showStatistics_) return partial ? tr("Log view: averages of %1 (partial)").arg(name) : tr("Log view: averages");
  return partial ? tr("Log view: %1 (partial)").arg(name) : tr("Log view");
}

void LogWindow::FileClicked(int row) {
  if (row < 0 || row >= fileModel_->rowCount() || Busy()) return;
  fileView_->selectRow(row);
  const RFileNode node = fileModel_->List()[static_cast<std::size_t>(row)];
  if (!node.error.empty()) {
    ShowStatus(Q(node.filename + ": " + node.error));
    return;
  }
  dataFile_ = browsedFolder_ / node.filename;
  setWindowTitle(Title());
  BindCalendar();
  SetDataRange(node.dataFrom, node.dataTo);
  SetShownRange(node.dataFrom, node.dataTo);
  LoadFile(dataFile_, node.dataFrom, node.dataTo);
}

void LogWindow::ShowRange() {
  if (dataFile_.empty()) return;
  // The reader takes the whole day of the end.
  LoadFile(dataFile_, cal_.dFrom(), DateOf(cal_.dTo()));
}

void LogWindow::ShowNothing() {
  rows_ = TViewerRows();
  listAvg_.clear();
  rowModel_->Reset();
  graph_->ClearSeries();
}

void LogWindow::LoadFile(const std::filesystem::path& file, TDateTime from, TDateTime to,
                         std::function<void(const TLoadResult&)> then) {
  if (Busy()) return;
  // The shown data goes first: a full memory is not held twice while the next one loads.
  ShowNothing();
  auto loaded = std::make_shared<LoadedFile>();
  const TFormatSettings fallback = format_;
  Tdmd* dmd = &dmd_;
  const bool statistics = showStatistics_;
  const std::int32_t windows = std::max(1, ini_.AvgWindow);
  loadedFrom_ = from;
  loadedTo_ = to;
  StartTask(
      tr("Reading %1").arg(Q(file.filename())),
      [loaded, file, from, to, fallback, dmd, statistics, windows](TaskControl& c) {
        // A file's measurements are not kept: rows, points and (with statistics) the
        // averages are all made in this one pass.
        TAverager averager;
        averager.InitAVG();
        TLoadOptions options;
        options.from = from;
        options.to = to;
        options.fillTable = false;
        options.onInRange = [&](const TMereni& m) {
          loaded->points.Add(m);
          loaded->rows.AddRow(m);
          if (statistics) averager.AddMereniToAvg(m, windows);
        };
        options.progress = [&c, &loaded](std::size_t pos, std::size_t max) {
          if (pos == 0) {
            loaded->points.Reserve(static_cast<qsizetype>(max + 1));
            loaded->rows.Reserve(max + 1);
          }
          return c.Progress(pos, max);
        };
        loaded->result = LoadDataFile(file, *dmd, options, fallback);
        if (statistics) {
          averager.FinishAvgAndSave(windows);
          loaded->avg = averager.ListAvg();
        } else {
          loaded->points.Prepare();
        }
      },
      [this, loaded, file, statistics, from, to, then](const QString& error, bool cancelled) {
        if (!error.isEmpty() || cancelled || loaded->result.cancelled) return;
        const TLoadResult& r = loaded->result;
        format_ = r.format;
        serial_ = r.serial;
        rows_ = std::move(loaded->rows);
        SetDeviceType(r.deviceType);
        if (statistics && showStatistics_) {
          listAvg_ = std::move(loaded->avg);
          DrawRows(true);
        } else {
          graph_->SetPoints(std::move(loaded->points));
          rowModel_->Reset();
        }
        calibPage_->minRaw->setText(QString::number(r.minTick));
        calibPage_->maxRaw->setText(QString::number(r.maxTick));
        graph_->SetPictureTitle(Quantities::PictureTitle(Q(serial_), devType_, Q(file.filename())));
        ShowStatus(tr("%1: %2 of %3 lines shown").arg(Q(file.filename())).arg(r.inRange).arg(r.lines),
                   r.skipped ? tr("%n lines skipped", nullptr, static_cast<int>(r.skipped)) : QString());
        if (r.inRange == 0 && from >= 0 && to >= 0) {
          // An empty range keeps its own axis: the dates asked for, not 1970.
          const QString text = tr("No data between %1 and %2")
                                   .arg(ToQDateTime(from).toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                        ToQDateTime(to + 0.9999).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
          graph_->ShowMessage(text, from, to + 0.9999);
          ShowStatus(text);
        }
        if (autoSaveGraph_) SaveGraphBitmap("");
        emit dataShown();
        if (then) then(r);
      });
}

// --- conversions --------------------------------------------------------------------

void LogWindow::ConvertFiles(bool folder) {
  const std::filesystem::path target = folder ? browsedFolder_ : dataFile_;
  if (target.empty()) return;
  auto saved = std::make_shared<std::vector<std::filesystem::path>>();
  Tdmd* dmd = &dmd_;
  const TFormatSettings fallback = format_;
  StartTask(
      tr("Converting %1").arg(Q(target)),
      [=](TaskControl& c) {
        *saved = folder ? ConvertFolder(target, *dmd, fallback, c) : ConvertFile(target, *dmd, fallback, c);
      },
      [this, saved](const QString& error, bool cancelled) {
        if (!error.isEmpty()) return;
        if (!saved->empty() && !cancelled)
          ShowStatus(tr("Converted file saved as %1").arg(Q(saved->back())),
                     tr("%n files converted", nullptr, static_cast<int>(saved->size())));
        spdlog::info("viewer: {} files converted", saved->size());
      });
}

void LogWindow::CalibrateDirectory() {
  if (browsedFolder_.empty()) return;
  // The worker calibrates with a copy, so the page can never change the object under it.
  auto calib = std::make_shared<TCalib>(calib_);
  auto saved = std::make_shared<std::vector<std::filesystem::path>>();
  const std::filesystem::path folder = browsedFolder_;
  const TFormatSettings fallback = format_;
  Tdmd* dmd = &dmd_;
  const bool zeroShift = calibPlus_;
  calcPoly_ = true;
  const bool started = StartTask(
      tr("Calibrating %1").arg(Q(folder)),
      [=](TaskControl& c) { *saved = ConvertFolder(folder, *dmd, fallback, c, calib.get(), zeroShift); },
      [this, saved](const QString& error, bool cancelled) {
        calcPoly_ = false;  // also after an error or Cancel
        if (error.isEmpty() && !cancelled) ShowStatus(tr("%n files calibrated", nullptr, static_cast<int>(saved->size())));
      });
  if (!started) calcPoly_ = false;
}

void LogWindow::LoadCommand(const std::filesystem::path& commandLog) {
  const std::filesystem::path log = Resolve(commandLog);
  const std::filesystem::path out = dataFolder_.empty() ? log.parent_path() : dataFolder_;
  auto result = std::make_shared<TRebuildResult>();
  const config::TIniSettings ini = ini_;
  const std::filesystem::path home = ctx_.home;
  StartTask(
      tr("Rebuilding %1").arg(Q(log.filename())),
      [=](TaskControl& c) { *result = RebuildCommandLog(log, out, ini, home, c); },
      [this, result, out](const QString& error, bool) {
        if (!error.isEmpty()) return;
        for (const std::string& e : result->errors) spdlog::warn("viewer: rebuild: {}", e);
        ShowStatus(tr("%n data files rebuilt", nullptr, static_cast<int>(result->saved.size())),
                   result->cancelled ? tr("Cancelled") : QString());
        std::string select = result->saved.empty() ? std::string() : result->saved.back().path.filename().string();
        ShowFileViewer(true);
        ScanFolder(out, select);
      });
}

// --- calibration --------------------------------------------------------------------

void LogWindow::LoadProfiles() {
  calibLogic_.LoadProfiles(ctx_.home, "");
  calibPage_->FillProfiles(calibLogic_.FillProfiles());
}

void LogWindow::ApplyProfile(TApplyTrigger trigger) {
  if (Busy()) return;
  CalibrationPage* c = calibPage_;
  const int id = c->soilType->currentData().toInt();
  const TApplyResult r = calibLogic_.ApplyProfile(id, trigger, c->minRaw->text().toStdString(),
                                                  c->maxRaw->text().toStdString(), devType_, rows_.Rows().size());
  c->ShowProfile(r.view);
  if (r.cannotCalibrate) {
    auto* box = new QMessageBox(QMessageBox::Information, tr("Calibration"), tr("This device cannot be calibrated."),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return;
  }
  if (!r.recalibrate || rows_.Rows().empty()) return;
  // The rows are recalculated off the UI thread with a copy of the calibration.
  auto rows = std::make_shared<TRowStore>(rows_.Store());
  auto calib = std::make_shared<TCalib>(calib_);
  auto ticks = std::make_shared<TRecalibrateResult>();
  Tdmd* dmd = &dmd_;
  const std::string serial = serial_;
  StartTask(
      tr("Calibrating the table"),
      [=](TaskControl& c) {
        TCalibPage page(*calib, *dmd);
        *ticks = page.Recalibrate(*rows, serial, [&c](std::size_t pos, std::size_t max) { return c.Progress(pos, max); });
      },
      [this, rows, ticks](const QString& error, bool cancelled) {
        if (!error.isEmpty() || cancelled || ticks->cancelled) return;
        rows_.SetStore(std::move(*rows));
        rowModel_->Reset();
        if (!calibPage_->minEntered) calibPage_->minRaw->setText(QString::number(ticks->minTick));
        if (!calibPage_->maxEntered) calibPage_->maxRaw->setText(QString::number(ticks->maxTick));
        ShowStatus(tr("Calibrated with %1").arg(Q(calib_.PName)));
      });
}

void LogWindow::Calibrate() {
  calibPage_->calibrate->setEnabled(false);
  struct Enable {
    QPushButton* b;
    LogWindow* w;
    ~Enable() { b->setEnabled(!w->Busy()); }
  } enable{calibPage_->calibrate, this};
  ApplyProfile(TApplyTrigger::Button);
}

void LogWindow::SetCalibPlus(bool on) {
  calibPlus_ = on;
  {
    const QSignalBlocker b(calibPage_->shiftZero);
    calibPage_->shiftZero->setChecked(on);
  }
  UpdateCalibColumns();
}

// --- device kind, columns, statistics ----------------------------------------------

void LogWindow::SetDeviceType(TDeviceType kind) {
  devType_ = kind;
  graph_->SetDeviceType(kind);
  rowModel_->SetDeviceType(kind);
  calibPage_->ResetRawFields();
  UpdateColumns();
}

void LogWindow::UpdateColumns() {
  const auto visible = VisibleColumns(devType_, calibPlus_, showStatistics_);
  for (int c = 0; c < kRowColumnCount; ++c) Table()->setColumnHidden(c, !visible[static_cast<std::size_t>(c)]);
}
void LogWindow::UpdateCalibColumns() { UpdateColumns(); }
void LogWindow::UpdateStatColumns(bool) { UpdateColumns(); }

void LogWindow::SetShowLocalTime(bool on) {
  showLocalTime_ = on;
  {
    const QSignalBlocker b(calibPage_->localTime);
    calibPage_->localTime->setChecked(on);
  }
  rowModel_->SetLocalTime(on);
  graph_->SetLocalTime(on);
}

void LogWindow::SetShowStatistics(bool on) {
  {
    const QSignalBlocker b(calibPage_->statistics);
    calibPage_->statistics->setChecked(on);
  }
  SwitchStatistics(on);
}

void LogWindow::SwitchStatistics(bool on) {
  if (Busy()) {
    const QSignalBlocker b(calibPage_->statistics);
    calibPage_->statistics->setChecked(showStatistics_);
    return;
  }
  showStatistics_ = on;
  setWindowTitle(Title());
  UpdateStatColumns(on);
  // A file's measurements are not kept in memory: it is read again.
  if (rows_.ListAll().empty() && !dataFile_.empty() && (!on || listAvg_.empty())) {
    LoadFile(dataFile_, loadedFrom_, loadedTo_);
    return;
  }
  if (!on || !listAvg_.empty()) {
    DrawRows(on);
    return;
  }
  // The averages of a download's measurements, computed off the UI thread; the list is
  // not changed meanwhile (the controls that would change it wait).
  auto avg = std::make_shared<std::vector<RAvg>>();
  const std::vector<TMereni>* list = &rows_.ListAll();
  const std::int32_t windows = std::max(1, ini_.AvgWindow);
  StartTask(
      tr("Averaging"),
      [=](TaskControl& c) {
        *avg = ComputeAverages(*list, windows, [&c](std::size_t pos, std::size_t max) { return c.Progress(pos, max); });
      },
      [this, avg](const QString& error, bool cancelled) {
        if (!error.isEmpty() || cancelled) {
          const QSignalBlocker b(calibPage_->statistics);
          calibPage_->statistics->setChecked(false);
          showStatistics_ = false;
          setWindowTitle(Title());
          UpdateStatColumns(false);
          return;
        }
        listAvg_ = std::move(*avg);
        DrawRows(true);
      });
}

void LogWindow::DrawRows(bool statistics) {
  GraphPoints points;
  if (statistics) {
    for (const RAvg& a : listAvg_) {
      TMereni m;
      m.idx = a.ix;
      m.t1 = a.AT1;
      m.t2 = a.AT2;
      m.t3 = a.AT3;
      m.dateTime = a.dateTime;
      m.hum = static_cast<std::int32_t>(a.AHUM);
      m.DeviceType = a.DevType;
      points.Add(m);
    }
    rows_.FillRowsFromAvg(listAvg_);
  } else {
    points.Reserve(static_cast<qsizetype>(rows_.ListAll().size()));
    for (const TMereni& m : rows_.ListAll()) points.Add(m);
    rows_.FillRowsFromAll();
  }
  graph_->SetPoints(std::move(points));
  rowModel_->Reset();
}

// --- download hand-over --------------------------------------------------------------

void LogWindow::ClearVTTable() {
  if (Busy()) return;
  rows_.Clear();
  rows_.ClearListAll();
  listAvg_.clear();
  dataFile_.clear();  // what is shown next no longer comes from a file
  rowModel_->Reset();
  fileModel_->Clear();
}

void LogWindow::AddMereniToTable(const TMereni& m) { rows_.AddMereniToTable(m, showStatistics_); }

void LogWindow::ShowDownload(TDeviceType kind, const std::string& serial) {
  if (Busy()) return;
  serial_ = serial;
  SetDeviceType(kind);
  listAvg_.clear();
  if (showStatistics_) SwitchStatistics(true);
  else DrawRows(false);
  graph_->SetPictureTitle(Quantities::PictureTitle(Q(serial_), kind));
  if (!rows_.ListAll().empty()) {
    SetDataRange(rows_.ListAll().front().dateTime, rows_.ListAll().back().dateTime);
    cal_.SetFromTo(rows_.ListAll().front().dateTime, rows_.ListAll().back().dateTime);
  }
  if (autoSaveGraph_) SaveGraphBitmap("");
  emit dataShown();
}

void LogWindow::MarkSuspicious(const std::vector<TMereni>& list) { graph_->MarkSuspicious(list); }

std::filesystem::path LogWindow::SaveGraphBitmap(const std::string& name) {
  return SavePicture(name.size() < 2 ? dataFolder_ / ("graph_" + serial_ + ".bmp") : Resolve(name));
}

std::filesystem::path LogWindow::DefaultPicturePath() const { return dataFolder_ / ("graph_" + serial_ + ".png"); }

std::filesystem::path LogWindow::SavePicture(const std::filesystem::path& path) {
  if (!LogGraph::PictureFormatOf(Q(path)))
    throw std::runtime_error(tr("%1: the name must end in .png, .pdf, .jpg or .bmp").arg(Q(path)).toStdString());
  // At the screen's pixel ratio, so the picture is as sharp as the graph on the screen.
  if (!graph_->SaveImage(Q(path), 0, 0, graph_->devicePixelRatioF()))
    throw std::runtime_error(tr("Cannot write %1").arg(Q(path)).toStdString());
  ShowStatus(tr("Picture saved as %1").arg(Q(path)));
  return path;
}

// --- time dialog ----------------------------------------------------------------------

void LogWindow::SelectTime() {
  TimeDialog dialog(this);
  dialog.OnSel = [this](TRecal kind, int primKey, TDateTime& date, TDateTime& fileTime) {
    // The rows by key, their reading order (the table may be sorted).
    const TRowStore& rows = rows_.Store();
    if (rows.empty()) return;
    switch (kind) {
      case TRecal::rcFirst: date = rows.DateTime(0); break;
      case TRecal::rcLast: date = fileTime = rows.DateTime(rows.size() - 1); break;
      case TRecal::rcPrimKey:
        if (primKey >= 0 && static_cast<std::size_t>(primKey) < rows.size())
          date = rows.DateTime(static_cast<std::size_t>(primKey));
        break;
    }
  };
  dialog.exec();
}

// --- window ---------------------------------------------------------------------------

void LogWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  pages_->setCurrentIndex(0);
  const QSignalBlocker b(graphPage_->wholeFolder);
  graphPage_->wholeFolder->setChecked(false);
  UpdateCalibColumns();
}

void LogWindow::closeEvent(QCloseEvent* event) {
  task_->Cancel();
  QMainWindow::closeEvent(event);
}

}  // namespace quern::viewer
