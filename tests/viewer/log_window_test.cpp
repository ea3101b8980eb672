// SPDX-License-Identifier: GPL-3.0-or-later
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/viewer/viewer_support.h"
#include "viewer/calibration_page.h"
#include "viewer/file_list_model.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"
#include "viewer/qt_time.h"
#include "viewer/quantities.h"
#include "tests/e2e/process.h"
#include "store/partial_downloads.h"
#include "viewer/row_model.h"

namespace quern::viewer {
namespace {

using test::DataFileSpec;
using test::WaitUntil;
using test::WriteDataFile;

class LogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { window = std::make_unique<LogWindow>(home.Context()); }
  // Shows a path and waits until its file is drawn and its folder listed.
  void Show(const std::filesystem::path& p) {
    bool shown = false;
    auto c = QObject::connect(window.get(), &LogWindow::dataShown, [&] { shown = true; });
    window->ShowPath(p);
    ASSERT_TRUE(WaitUntil([&] { return shown && !window->Busy(); }));
    QObject::disconnect(c);
  }
  QString Cell(int row, TRowColumn column) const {
    return window->RowModel()->index(row, static_cast<int>(column)).data().toString();
  }
  bool ColumnShown(TRowColumn c) const { return !window->Table()->isColumnHidden(static_cast<int>(c)); }

  test::ViewerHome home;
  std::unique_ptr<LogWindow> window;
};

TEST_F(LogWindowTest, FolderListsItsFilesAndShowsTheNewest) {
  const auto dir = home.dir / "data";
  WriteDataFile(dir / "data_94000001_a.csv", {dQuern4, 10});
  WriteDataFile(dir / "data_94000002_b.csv", {dQuern4, 30});
  std::filesystem::last_write_time(dir / "data_94000002_b.csv",
                                   std::filesystem::last_write_time(dir / "data_94000001_a.csv") - std::chrono::hours(1));
  std::ofstream(dir / "data_94000003_c.csv") << "1;no date here;x\r\n2;none;y\r\n";
  std::ofstream(dir / "other.csv") << "x\r\n";
  // A FIFO would wait for a writer for ever, /dev/zero never ends: neither holds up the scan.
  ASSERT_EQ(::mkfifo((dir / "data_94000004_fifo.csv").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "data_94000005_zero.csv");
  Show("data");  // relative: inside the home folder
  EXPECT_EQ(window->DataFolder(), dir);
  ASSERT_EQ(window->FileList()->rowCount(), 5);
  EXPECT_EQ(window->DataFile().filename(), "data_94000001_a.csv");
  EXPECT_EQ(window->Rows().Rows().size(), 10u);
  EXPECT_EQ(window->Graph()->PointCount(sT1), 10);
  EXPECT_EQ(window->Serial(), "94000001");
  // The unreadable file is listed as such and the others are not held up by it.
  for (const char* name : {"data_94000003_c.csv", "data_94000004_fifo.csv", "data_94000005_zero.csv"}) {
    const int bad = window->FileList()->RowOf(name);
    ASSERT_GE(bad, 0) << name;
    EXPECT_FALSE(window->FileList()->List()[static_cast<std::size_t>(bad)].error.empty()) << name;
    EXPECT_EQ(window->FileList()->index(bad, 6).data().toString(), "unreadable") << name;
  }

  // Sorting by count: ascending, then descending.
  window->FileListView()->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(window->FileList()->List().back().count, 30);
  window->FileListView()->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(window->FileList()->List().front().count, 30);

  // A click on another file shows it.
  bool shown = false;
  QObject::connect(window.get(), &LogWindow::dataShown, [&] { shown = true; });
  const int b = window->FileList()->RowOf("data_94000002_b.csv");
  window->FileListView()->clicked(window->FileList()->index(b, 0));
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  EXPECT_EQ(window->Rows().Rows().size(), 30u);
}

TEST_F(LogWindowTest, AFileShowsItsFolderAndItself) {
  const auto dir = home.dir / "two";
  WriteDataFile(dir / "data_94000001_a.csv", {dQuern4, 10});
  const auto b = WriteDataFile(dir / "data_94000002_b.csv", {dQuern4, 20});
  MarkPartial(b);
  Show(b);
  EXPECT_EQ(window->DataFile(), b);
  EXPECT_EQ(window->FileList()->rowCount(), 2);
  EXPECT_EQ(window->Rows().Rows().size(), 20u);
  // A download that ended early says so in the title (also under quern --view).
  EXPECT_EQ(window->windowTitle(), "Log view: data_94000002_b.csv (partial)");
  bool shown = false;
  QObject::connect(window.get(), &LogWindow::dataShown, [&] { shown = true; });
  window->FileListView()->clicked(window->FileList()->index(window->FileList()->RowOf("data_94000001_a.csv"), 0));
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  EXPECT_EQ(window->windowTitle(), "Log view");
}

// Series and columns by device kind.
TEST_F(LogWindowTest, SeriesAndColumnsFollowTheDeviceKind) {
  struct Case {
    TDeviceType kind;
    std::vector<int> series;
    QString humTitle;
    bool t2t3, vol;
  };
  const std::vector<Case> cases = {
      {dQuern3, {sT1, sT2, sT3, sShake, sErrFlag, sHum}, "Soil moisture", true, true},
      {dQuern4, {sT1, sT2, sT3, sHum}, "Soil moisture", true, true},
      {d97, {sT1, sT2, sT3, sHum}, "Soil moisture", false, false},
      {dTermoChron, {sT1}, "", false, false},
      {dAD, {sT1, sHum}, "Dendrometer", false, true},
      {dAdMicro, {sT1, sHum}, "Stem radius", false, false},
      {dVarnek, {}, "", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(DeviceTypeName(c.kind).data());
    const auto file = WriteDataFile(home.dir / fmt::format("k{}", n++) / "data_90000001_x.csv", {c.kind, 20});
    Show(file);
    EXPECT_EQ(window->DeviceType(), c.kind);
    for (int s = 0; s < kGraphSeriesCount; ++s)
      EXPECT_EQ(window->Graph()->Series(s)->visible(), std::count(c.series.begin(), c.series.end(), s) == 1) << s;
    if (!c.humTitle.isEmpty()) {
      EXPECT_EQ(window->Graph()->Series(sHum)->name(), c.humTitle);
    }
    EXPECT_EQ(ColumnShown(TRowColumn::t2), c.t2t3);
    EXPECT_EQ(ColumnShown(TRowColumn::t3), c.t2t3);
    EXPECT_EQ(ColumnShown(TRowColumn::vol), c.vol);
    EXPECT_FALSE(ColumnShown(TRowColumn::volPlus));
    EXPECT_FALSE(ColumnShown(TRowColumn::mT1));
  }
  window->SetCalibPlus(true);
  EXPECT_FALSE(ColumnShown(TRowColumn::vol));
  EXPECT_FALSE(ColumnShown(TRowColumn::volPlus));  // the last kind (Varnek) has no calibration
}

TEST_F(LogWindowTest, RowTextsFramesAndSort) {
  std::vector<TMereni> list(4);
  const TDateTime dates[] = {0, EncodeDate(2002, 12, 31), EncodeDate(2003, 1, 1), EncodeDate(2024, 3, 1) + 0.5};
  const double t1[] = {5.0, 7.25, 5.0, 1.0};
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].dateTime = dates[i];
    list[i].t1 = t1[i];
    list[i].hum = 1000 + static_cast<int>(i);
    list[i].gtm = 4;
    window->AddMereniToTable(list[i]);
  }
  window->ShowDownload(dQuern4, "94000017");
  RowTableModel* model = window->RowModel();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "Water (vol. %)");
  EXPECT_EQ(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Soil moisture (raw count)");
  EXPECT_EQ(Cell(1, TRowColumn::t1), "7.250");
  EXPECT_EQ(Cell(3, TRowColumn::datetime), "2024.03.01 12:00");
  EXPECT_EQ(Cell(0, TRowColumn::gtm), "4");
  EXPECT_EQ(Cell(0, TRowColumn::vol), "");  // -1 until calibrated
  const auto frame = [&](int row) {
    return static_cast<TCellFrame>(model->index(row, 1).data(RowTableModel::FrameRole).toInt());
  };
  EXPECT_EQ(frame(0), TCellFrame::red);
  EXPECT_EQ(frame(1), TCellFrame::fuchsia);
  EXPECT_EQ(frame(2), TCellFrame::none);

  // t1 twice: descending, then ascending; equal values keep their order.
  QHeaderView* header = window->Table()->horizontalHeader();
  header->sectionClicked(static_cast<int>(TRowColumn::t1));
  EXPECT_EQ(Cell(0, TRowColumn::t1), "7.250");
  EXPECT_EQ(Cell(1, TRowColumn::pkey), "0");
  EXPECT_EQ(Cell(2, TRowColumn::pkey), "2");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  header->sectionClicked(static_cast<int>(TRowColumn::t1));
  EXPECT_EQ(Cell(0, TRowColumn::t1), "1.000");
  EXPECT_EQ(Cell(1, TRowColumn::pkey), "0");
  EXPECT_EQ(Cell(2, TRowColumn::pkey), "2");
  EXPECT_EQ(model->index(0, static_cast<int>(TRowColumn::t1)).data(Qt::BackgroundRole).value<QColor>(),
            QColor(247, 247, 247));
  // Many equal values: a strict ordering never reads past the rows.
  window->ClearVTTable();
  TMereni same;
  same.dateTime = EncodeDate(2024, 1, 1);
  for (int i = 0; i < 5000; ++i) window->AddMereniToTable(same);
  window->ShowDownload(dQuern4, "1");
  header->sectionClicked(static_cast<int>(TRowColumn::t1));
  EXPECT_EQ(Cell(4999, TRowColumn::pkey), "4999");
}

TEST_F(LogWindowTest, StatisticsSwitchesGraphAndTableTogether) {
  const auto file = WriteDataFile(home.dir / "s" / "data_94000001_x.csv", {dQuern4, 96 * 3});
  Show(file);
  ASSERT_EQ(window->Rows().Rows().size(), 288u);
  QCheckBox* box = window->CalibPage()->statistics;
  box->setChecked(true);
  ASSERT_TRUE(WaitUntil([&] { return !window->Busy() && !window->ListAvg().empty(); }));
  EXPECT_EQ(window->ListAvg().size(), 3u);  // one window a day
  EXPECT_EQ(window->Rows().Rows().size(), 3u);
  EXPECT_EQ(window->Graph()->PointCount(sT1), 3);
  EXPECT_EQ(window->windowTitle(), "Log view: averages");
  EXPECT_TRUE(ColumnShown(TRowColumn::mT1));
  EXPECT_TRUE(ColumnShown(TRowColumn::mHum));
  EXPECT_TRUE(window->ListAll().empty());  // a file's measurements are read again, not kept
  box->setChecked(false);
  ASSERT_TRUE(WaitUntil([&] { return !window->Busy(); }));
  EXPECT_EQ(window->Rows().Rows().size(), 288u);
  EXPECT_EQ(window->Graph()->PointCount(sT1), 288);
  EXPECT_FALSE(ColumnShown(TRowColumn::mT1));
  // A download: with statistics on, a measurement adds no row but lands in ListAll, and
  // the averages come from ListAll.
  window->SetShowStatistics(true);
  ASSERT_TRUE(WaitUntil([&] { return !window->Busy(); }));
  window->ClearVTTable();
  TMereni m;
  m.DeviceType = dQuern4;
  for (int i = 0; i < 96 * 2; ++i) {
    m.dateTime = EncodeDate(2024, 5, 1) + i / 96.0;
    window->AddMereniToTable(m);
  }
  EXPECT_TRUE(window->Rows().Rows().empty());
  EXPECT_EQ(window->ListAll().size(), 192u);
  window->ShowDownload(dQuern4, "94000001");
  ASSERT_TRUE(WaitUntil([&] { return !window->Busy(); }));
  EXPECT_EQ(window->Rows().Rows().size(), 2u);
  window->SetShowStatistics(false);
  EXPECT_EQ(window->Rows().Rows().size(), 192u);
}

TEST_F(LogWindowTest, CalendarArrowsMonthAndPickersKeepEachOtherInStep) {
  const auto file = WriteDataFile(home.dir / "c" / "data_94000001_x.csv", {dQuern4, 96 * 40});
  Show(file);  // 2024-03-01 .. 2024-04-09
  EXPECT_EQ(window->Cal().Month(), 0);  // longer than its start month
  // The arrows stop at the months that hold data: March and April.
  EXPECT_FALSE(window->PrevButton()->isEnabled());
  window->NextButton()->click();  // April
  EXPECT_EQ(window->Cal().Month(), 4);
  EXPECT_EQ(window->FromPicker()->dateTime().date(), QDate(2024, 4, 1));
  EXPECT_EQ(window->ToPicker()->dateTime().date(), QDate(2024, 4, 30));
  EXPECT_EQ(window->MonthSelector()->currentIndex(), 3);
  EXPECT_FALSE(window->NextButton()->isEnabled());
  window->PrevButton()->click();  // March
  EXPECT_EQ(window->MonthSelector()->currentIndex(), 2);
  EXPECT_FALSE(window->PrevButton()->isEnabled());
  EXPECT_TRUE(window->NextButton()->isEnabled());
  window->MonthSelector()->activated(1);  // February: chosen, not stepped into
  EXPECT_EQ(window->ToPicker()->dateTime().date(), QDate(2024, 2, 29));
  window->MonthSelector()->activated(2);  // March
  EXPECT_EQ(window->FromPicker()->dateTime().date(), QDate(2024, 3, 1));
  EXPECT_EQ(window->ToPicker()->dateTime().date(), QDate(2024, 3, 31));
  // "To" before "From": the calendar moves the start, and the pickers show it once.
  int fromChanges = 0;
  QObject::connect(window->FromPicker(), &QDateTimeEdit::dateTimeChanged, [&] { ++fromChanges; });
  window->ToPicker()->setDateTime(ToQDateTime(EncodeDateTime(2024, 2, 20, 12, 0, 0, 0)));
  EXPECT_EQ(window->FromPicker()->dateTime().date(), QDate(2024, 2, 20));
  EXPECT_EQ(fromChanges, 0);  // set with its signals blocked: no feedback into the calendar
  EXPECT_DOUBLE_EQ(window->Cal().dFrom(), EncodeDate(2024, 2, 20));
  // "Show" reads the picked range: March 2024 holds 31 days of the file.
  window->MonthSelector()->activated(2);
  bool shown = false;
  QObject::connect(window.get(), &LogWindow::dataShown, [&] { shown = true; });
  window->ShowButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  EXPECT_EQ(window->Rows().Rows().size(), 96u * 31);
}

TEST_F(LogWindowTest, ConversionRunsOnTheWorkerAndCancels) {
  const auto dir = home.dir / "conv";
  for (int i = 0; i < 40; ++i) WriteDataFile(dir / fmt::format("data_940000{:02}_x.csv", i), {dQuern4, 3000});
  Show(dir);
  // Cancel at once: the window answers meanwhile and the task ends as cancelled.
  bool ended = false, cancelled = false;
  QObject::connect(window.get(), &LogWindow::taskEnded, [&](const QString&, bool c) {
    ended = true;
    cancelled = c;
  });
  window->ConvertFiles(true);
  EXPECT_TRUE(window->Busy());
  EXPECT_FALSE(window->ShowButton()->isEnabled());
  EXPECT_TRUE(window->CancelButton()->isEnabled());
  window->CancelButton()->click();
  ASSERT_TRUE(WaitUntil([&] { return ended; }));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(window->ShowButton()->isEnabled());
  int converted = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) converted += e.path().filename().string().starts_with("conv_");
  EXPECT_LT(converted, 40);
  // "Calibrate directory" cancelled: later loads are not calibrated.
  ended = false;
  window->CalibrateDirectory();
  EXPECT_TRUE(window->CalibratesLoads());
  window->CancelTask();
  ASSERT_TRUE(WaitUntil([&] { return ended; }));
  EXPECT_FALSE(window->CalibratesLoads());
  // One file to the end.
  ended = false;
  window->ConvertFiles(false);
  ASSERT_TRUE(WaitUntil([&] { return ended; }));
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(std::filesystem::exists(dir / ("conv_" + window->DataFile().filename().string())));
}

TEST_F(LogWindowTest, CalibrateFillsTheVolColumn) {
  const auto file = WriteDataFile(home.dir / "cal" / "data_94000001_x.csv", {dQuern4, 50});
  Show(file);
  window->Pages()->setCurrentIndex(1);
  CalibrationPage* page = window->CalibPage();
  ASSERT_GT(page->soilType->count(), 0);
  EXPECT_FALSE(page->parA->text().isEmpty());
  page->calibrate->click();
  ASSERT_TRUE(WaitUntil([&] { return !window->Busy(); }));
  EXPECT_FALSE(Cell(0, TRowColumn::vol).isEmpty());
  EXPECT_GT(window->Rows().Rows()[0].vol, 0);
  EXPECT_EQ(page->minRaw->text(), "1500");
  EXPECT_GT(page->pie->Shares()[0] + page->pie->Shares()[1] + page->pie->Shares()[2], 0);
}

TEST_F(LogWindowTest, AnErrorInAnActionIsShownNotFatal) {
  bool ended = false;
  QString error;
  QObject::connect(window.get(), &LogWindow::taskEnded, [&](const QString& e, bool) {
    ended = true;
    error = e;
  });
  window->LoadCommand(home.dir / "no_such_command.csv");
  ASSERT_TRUE(WaitUntil([&] { return ended; }));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_NE(window->findChild<QMessageBox*>("errorBox"), nullptr);
  EXPECT_THROW(window->SetDataFolder(home.dir / "missing"), std::runtime_error);
  window->ShowPath(home.dir / "missing");  // shown in the window, not thrown
}

TEST_F(LogWindowTest, AutoSaveGraphSavesTheDrawnGraph) {
  const auto file = WriteDataFile(home.dir / "auto" / "data_94000002_x.csv", {dQuern4, 200});
  window->SetAutoSaveGraph(true);
  Show(file);
  const QImage saved(QString::fromStdString((home.dir / "auto" / "graph_94000002.bmp").string()));
  ASSERT_FALSE(saved.isNull());
  bool series = false;  // saved after drawing: the picture holds the T1 line
  for (int y = 0; y < saved.height() && !series; ++y)
    for (int x = 0; x < saved.width() && !series; ++x)
      series = (saved.pixel(x, y) & 0xFFFFFF) == (LogGraph::SeriesColour(sT1).rgb() & 0xFFFFFF);
  EXPECT_TRUE(series);
}

// "Load Command" rebuilds the data file of a download from its command log, in a store
// of its own, and lists it.
TEST_F(LogWindowTest, LoadCommandRebuildsTheDataFileOfACommandLog) {
  const auto dir = home.dir / "cmd";
  const test::Finished cli = test::RunToEnd({std::string(QUERN_BIN_DIR) + "/quern-cli", "download", "--home",
                                             home.dir.string(), "--simulate", "--count", "1", "--out", dir.string()});
  ASSERT_EQ(cli.code, 0) << cli.err;
  std::filesystem::path log;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("command_")) log = e.path();
    if (name.starts_with("data_")) std::filesystem::remove(e.path());
  }
  ASSERT_FALSE(log.empty());
  window->SetDataFolder(dir);
  bool shown = false;
  QObject::connect(window.get(), &LogWindow::dataShown, [&] { shown = true; });
  window->LoadCommand(log);
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  ASSERT_EQ(window->FileList()->rowCount(), 1);
  EXPECT_EQ(window->FileList()->List()[0].count, 5760);
  EXPECT_EQ(window->Rows().Rows().size(), 5760u);
}

TEST_F(LogWindowTest, SaveGraphBitmapDefaultName) {
  const auto file = WriteDataFile(home.dir / "g" / "data_94000001_x.csv", {dQuern4, 20});
  Show(file);
  const auto path = window->SaveGraphBitmap("");
  EXPECT_EQ(path, home.dir / "g" / "graph_94000001.bmp");
  EXPECT_TRUE(std::filesystem::file_size(path) > 1000);
}

}  // namespace
}  // namespace quern::viewer

namespace quern::viewer {
namespace {

// Zoom and pan move From and To; Ctrl+wheel zooms the values, the plain wheel the time.
TEST_F(LogWindowTest, ZoomAndPanMoveFromAndTo) {
  Show(WriteDataFile(home.dir / "z" / "data_94000001_x.csv", {dQuern4, 96 * 10}));
  window->resize(1200, 800);
  window->show();
  LogGraph* g = window->Graph();
  g->replot(QCustomPlot::rpImmediateRefresh);
  g->xAxis->setRange(GraphKey(EncodeDate(2024, 3, 3)), GraphKey(EncodeDate(2024, 3, 5)));
  EXPECT_EQ(window->FromPicker()->dateTime().date(), QDate(2024, 3, 3));
  EXPECT_EQ(window->ToPicker()->dateTime().date(), QDate(2024, 3, 5));
  EXPECT_DOUBLE_EQ(window->Cal().dFrom(), EncodeDate(2024, 3, 3));
  const QPointF centre = g->axisRect()->rect().center();
  const auto wheel = [&](Qt::KeyboardModifiers mods) {
    QWheelEvent e(centre, g->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(g, &e);
  };
  const QCPRange x = g->xAxis->range(), y = g->yAxis->range();
  wheel(Qt::ControlModifier);
  EXPECT_EQ(g->xAxis->range(), x);
  EXPECT_LT(g->yAxis->range().size(), y.size());
  wheel(Qt::NoModifier);
  EXPECT_LT(g->xAxis->range().size(), x.size());
  EXPECT_GT(window->FromPicker()->dateTime().toMSecsSinceEpoch(), ToQDateTime(EncodeDate(2024, 3, 3)).toMSecsSinceEpoch());
}

// The saved picture: PNG offered, the title names the logger, the file and the dates,
// a series hidden in the window is not in the picture.
TEST_F(LogWindowTest, SavedPictureShowsWhatTheWindowShows) {
  Show(WriteDataFile(home.dir / "p" / "data_94000001_x.csv", {dQuern4, 96 * 2}));
  EXPECT_EQ(window->DefaultPicturePath(), home.dir / "p" / "graph_94000001.png");
  LogGraph* g = window->Graph();
  EXPECT_EQ(g->PictureTitle(), "94000001, KVR4 soil, data_94000001_x.csv, 01.03.2024 to 02.03.2024");
  QCPPlottableLegendItem* item = g->legend->itemWithPlottable(g->Series(sT2));
  ASSERT_NE(item, nullptr);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  emit g->legendClick(g->legend, item, &click);
  const auto png = window->SavePicture(home.dir / "p" / "picture.png");
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  const auto has = [&](int series) {
    const QRgb want = Quantities::SeriesColour(series).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == want) return true;
    return false;
  };
  EXPECT_TRUE(has(sT1));
  EXPECT_FALSE(has(sT2)) << "a hidden series is in the picture";
  EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu) << "the picture is on white";
  // The window's legend keeps its entry for the hidden series, and its check box.
  EXPECT_NE(g->legend->itemWithPlottable(g->Series(sT2)), nullptr);
  EXPECT_FALSE(g->Exporting());
  EXPECT_THROW(window->SavePicture(home.dir / "p" / "picture"), std::runtime_error);
}

// Esc stops running work and never closes the window.
TEST_F(LogWindowTest, EscCancelsAndKeepsTheWindowOpen) {
  const auto dir = home.dir / "esc";
  for (int i = 0; i < 40; ++i) WriteDataFile(dir / fmt::format("data_940000{:02}_x.csv", i), {dQuern4, 3000});
  window->show();
  Show(dir);
  bool cancelled = false, ended = false;
  QObject::connect(window.get(), &LogWindow::taskEnded, [&](const QString&, bool c) {
    ended = true;
    cancelled = c;
  });
  QShortcut* esc = nullptr;
  for (QShortcut* s : window->findChildren<QShortcut*>())
    if (s->key() == QKeySequence(Qt::Key_Escape)) esc = s;
  ASSERT_NE(esc, nullptr);
  window->ConvertFiles(true);
  emit esc->activated();
  ASSERT_TRUE(WaitUntil([&] { return ended; }));
  EXPECT_TRUE(cancelled);
  emit esc->activated();  // nothing runs: nothing happens
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace quern::viewer
