// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated download driven through the main window, from the logger on the adapter to
// the data file, and the orderly close after it.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <QPlainTextEdit>
#include <QTest>

#include "analysis/file_summary.h"
#include "store/partial_downloads.h"
#include "tests/ui/ui_support.h"
#include "viewer/file_list_model.h"
#include "ui/info_tab.h"
#include "ui/options_tab.h"
#include "ui/led_grid.h"

namespace quern::test {
namespace {

std::size_t CountLines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++n;
  return n;
}

TEST_F(UiTest, SimulatedDownloadShowsEveryStepAndWritesTheDataFile) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=1\r\nReadData=1\r\nSaveFolder=data\r\n");
  ui::MainWindow& w = Open("kvr4");
  int maxSeen = 0;
  ASSERT_TRUE(WaitFor([&] {
    maxSeen = std::max(maxSeen, w.ProgressBar()->maximum());
    return w.Downloads() >= 1;
  })) << w.MessageLabel()->text().toStdString();

  ui::LedGrid* leds = w.Leds();
  EXPECT_TRUE(leds->LedText(0).startsWith("Clock "));
  EXPECT_TRUE(leds->LedCode(0) == ui::kLedGreen || leds->LedCode(0) == ui::kLedPaleGreen);
  EXPECT_TRUE(leds->LedText(2) == "Clock set" || leds->LedText(2) == "Clock OK") << leds->LedText(2).toStdString();
  EXPECT_EQ(leds->LedCode(2), ui::kLedGreen);
  EXPECT_FALSE(leds->LedText(3).isEmpty());
  EXPECT_EQ(leds->LedCode(3), ui::kLedGreen);
  EXPECT_EQ(leds->LedText(5), "Saved");
  EXPECT_EQ(leds->LedCode(5), ui::kLedGreen);
  EXPECT_EQ(ui::LedGrid::CodeColour(ui::kLedGreen, leds->palette()), leds->item(1, 5)->background().color());

  EXPECT_TRUE(w.Info()->Value("labSerial")->text().contains("94")) << w.Info()->Value("labSerial")->text().toStdString();
  EXPECT_TRUE(w.MessageLabel()->text().startsWith("Saved ") && w.MessageLabel()->text().endsWith(". Remove the logger."))
      << w.MessageLabel()->text().toStdString();
  EXPECT_EQ(w.Info()->HeadlineTone(), ui::Tone::Done);
  EXPECT_GT(maxSeen, 100);  // the bar was given the end address
  EXPECT_EQ(w.ProgressBar()->value(), 0);

  const std::filesystem::path file = w.LastDataFile();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), home / "data");
  EXPECT_EQ(file.filename().string().substr(0, 5), "data_");
  const std::string text = ReadText(file);
  EXPECT_GE(CountLines(text), 5760u);
  ASSERT_EQ(shown.size(), 1u);  // the viewer opened on the new file
  EXPECT_EQ(shown[0], file);
  // Said once, in the window's words; nobody pressed Esc.
  const QString log = w.Memo()->toPlainText();
  EXPECT_EQ(log.count("records saved into"), 1) << log.toStdString();
  EXPECT_FALSE(log.contains("quit reading")) << log.toStdString();
  EXPECT_FALSE(IsPartial(file));
  // The thread's own texts (kept in the command log and by quern-cli) in plain words.
  EXPECT_TRUE(log.contains("Reading logger 94012345 (Esc cancels)")) << log.toStdString();
  for (const char* thread : {"Data saved into", "doesnt exist", "Contact KVR sensor", "for exit press", "Adapter number",
                             "JXA firmware"})
    EXPECT_FALSE(log.contains(thread)) << thread << "\n" << log.toStdString();
  EXPECT_EQ(w.Info()->Value("labMode")->text(), "Mode: Basic");
  // Sixty days in a memory that lasts decades: no estimate, and no empty lines for it.
  EXPECT_FALSE(w.Info()->Value("labEndOfLife")->isVisible());
  EXPECT_FALSE(w.Info()->Value("labInUse")->isVisible());

  CloseWindow();
  const std::string ini = ReadText(home / "quern.ini");
  EXPECT_NE(ini.find("ShowGraphAfterRead=1"), std::string::npos);
}

// Esc during a download: what was read is saved and called partial in the headline, the
// lights, the log and the file list, never "finished".
TEST_F(UiTest, ACancelledDownloadIsMarkedPartial) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=1\r\nReadData=1\r\nBOOKMARK=0\r\nReadAll=1\r\nSaveFolder=data\r\n");
  ui::MainWindow& w = Open("full");
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  ASSERT_TRUE(WaitFor([&] { return w.Reading() && w.ProgressBar()->value() > 20000; }));
  QTest::keyClick(&w, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }));

  EXPECT_EQ(w.Controller().State(), ui::WindowState::Partial);
  const ui::DownloadResult& r = w.Controller().LastDownload();
  EXPECT_TRUE(r.partial);
  EXPECT_TRUE(r.cancelled);
  EXPECT_GT(r.records, 100);
  EXPECT_EQ(r.total, 524287);
  const QString headline = w.MessageLabel()->text();
  EXPECT_TRUE(headline.startsWith("Cancelled: ") && headline.endsWith("records saved, partial")) << headline.toStdString();
  EXPECT_TRUE(headline.contains(QLocale().toString(524287))) << headline.toStdString();
  EXPECT_EQ(w.Leds()->LedText(5), "Partial");
  EXPECT_EQ(w.Leds()->LedCode(5), ui::kLedYellow);
  const QString log = w.Memo()->toPlainText();
  EXPECT_FALSE(log.contains("FINISHED")) << log.toStdString();

  ASSERT_FALSE(r.file.empty());
  EXPECT_TRUE(IsPartial(r.file));
  const TScanResult scan = ScanFolder(home / "data", {});
  viewer::FileListModel list;
  list.SetList(scan.list);
  const int row = list.RowOf(r.file.filename().string());
  ASSERT_GE(row, 0);
  EXPECT_TRUE(list.data(list.index(row, static_cast<int>(TFileColumn::filename)), Qt::DisplayRole).toString().endsWith("(partial)"));
  CloseWindow();
}

TEST_F(UiTest, ClosingDuringADownloadKeepsWhatWasCommitted) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nReadData=1\r\nBOOKMARK=0\r\nReadAll=1\r\n");
  ui::MainWindow& w = Open("full");
  ASSERT_TRUE(WaitFor([&] { return w.Reading() && w.ProgressBar()->value() > 20000; }));
  CloseWindow();
  const std::filesystem::path file = w.LastDataFile();
  ASSERT_FALSE(file.empty()) << "the committed blocks were saved";
  const std::size_t lines = CountLines(ReadText(file));
  EXPECT_GT(lines, 100u);
  EXPECT_LT(lines, 524287u);
  EXPECT_TRUE(std::filesystem::exists(home / "quern.ini"));
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

std::size_t DataFiles(const std::filesystem::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    n += e.path().filename().string().starts_with("data_") ? 1 : 0;
  return n;
}

// A logger read once stays read while it lies on the adapter: a visit to any tab and back
// to Info reads it no second time (no new data file, no new viewer), and "Read again" does.
TEST_F(UiTest, ATabRoundTripReadsNoLoggerTwice) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=1\r\nReadData=1\r\nSaveFolder=data\r\nTabFirmware=1\r\nF97=1\r\n");
  ui::MainWindow& w = Open("kvr4");
  std::vector<TDevState> seen;
  w.Observe = [&](const TBar& bar) {
    if (bar.typ == tLog && (bar.devState == tReadSameDevice || bar.devState == tStartReadData)) seen.push_back(bar.devState);
  };
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }));
  ASSERT_EQ(shown.size(), 1u);
  struct Visit {
    const char* tab;
    TLoopType loop;  // while the tab is shown
  };
  const Visit visits[] = {{"Options", TLoopType::ltLoop}, {"Tools", TLoopType::ltHumLoop},
                          {"Flash firmware", TLoopType::ltLoop}, {"NBIOT", TLoopType::ltBurnLoop}, {"About", TLoopType::ltLoop}};
  for (const Visit& v : visits) {
    QWidget* tab = nullptr;
    for (int i = 0; i < w.Tabs()->count(); ++i)
      if (w.Tabs()->tabText(i) == v.tab) tab = w.Tabs()->widget(i);
    ASSERT_NE(tab, nullptr) << v.tab;
    w.Tabs()->setCurrentWidget(tab);
    EXPECT_EQ(w.Thread()->LoopType(), v.loop) << v.tab;
    WaitFor([] { return false; }, std::chrono::milliseconds(700));
    seen.clear();
    w.Tabs()->setCurrentWidget(w.Info());
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); })) << v.tab;
    EXPECT_EQ(seen.front(), tReadSameDevice) << v.tab;
    EXPECT_EQ(w.Downloads(), 1) << v.tab;
  }
  EXPECT_EQ(DataFiles(home / "data"), 1u);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(w.MessageLabel()->text().endsWith("is read: remove it, or press \"Read again\"")) << w.MessageLabel()->text().toStdString();

  w.Info()->ReadAgainButton()->click();
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 2; }));
  EXPECT_EQ(DataFiles(home / "data"), 2u);
  CloseWindow();
}

}  // namespace
}  // namespace quern::test

#include <signal.h>

#include "tests/e2e/process.h"

namespace quern::test {
namespace {

// SIGTERM and SIGINT close quern as its close button does: what was read is saved, then
// quern.ini, and the program ends normally.
TEST_F(UiTest, StopSignalsCloseTheProgramInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    std::filesystem::remove_all(home / "data");
    std::filesystem::remove(home / "quern.ini");
    Process quern({std::string(QUERN_BIN_DIR) + "/quern", "--simulate=full", "--home", home.string()});
    ASSERT_TRUE(quern.Started());
    // Once the download is under way (its command log grows).
    ASSERT_TRUE(WaitFor(
        [&] {
          std::error_code ec;
          for (const auto& e : std::filesystem::directory_iterator(home / "data", ec))
            if (e.path().filename().string().starts_with("command_") && e.file_size(ec) > 1000000) return true;
          return false;
        },
        std::chrono::seconds(60)));
    quern.Signal(sig);
    EXPECT_EQ(quern.Wait(std::chrono::seconds(60)), 0) << sig << quern.Stderr();
    EXPECT_TRUE(std::filesystem::exists(home / "quern.ini")) << sig;
    bool saved = false;
    for (const auto& e : std::filesystem::directory_iterator(home / "data"))
      saved = saved || e.path().filename().string().starts_with("data_");
    EXPECT_TRUE(saved) << sig;
  }
}

}  // namespace
}  // namespace quern::test
