// SPDX-License-Identifier: GPL-3.0-or-later
// A logger flash from the Flash firmware tab runs as a job of the device thread; while it
// runs, closing, Esc and tab changes are refused.
#include "sim/firmware_files.h"
// Qt after the simulator's headers (its "slots" member meets Qt's keyword).
#include <QKeyEvent>
#include <QPushButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "tests/ui/ui_support.h"
#include "ui/firmware_tab.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {

TEST_F(UiTest, CloseIsRefusedWhileAFlashRuns) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nTabFirmware=1\r\n");
  const std::filesystem::path file = home / "fw" / "KVR_new.txt";
  std::filesystem::create_directories(file.parent_path());
  sim::WriteLoggerFirmwareFile(file, {52, 1, 60}, "test build");
  ui::MainWindow& w = Open("kvr4");
  ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }));

  w.Tabs()->setCurrentWidget(w.Firmware());
  w.FlashLoggerFile(file);
  ASSERT_EQ(questions.size(), 1u);
  // The versions in words, on a button that names the action.
  EXPECT_EQ(questions[0].rfind("Flash: ", 0), 0u) << questions[0];
  EXPECT_NE(questions[0].find("-> 1.60: the "), std::string::npos) << questions[0];
  ASSERT_TRUE(w.Flashing());

  w.close();
  QApplication::processEvents();
  EXPECT_FALSE(w.ShutDown());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.MessageLabel()->text().contains("flash")) << w.MessageLabel()->text().toStdString();
  w.Tabs()->setCurrentWidget(w.Options());
  EXPECT_EQ(w.Tabs()->currentWidget(), w.Firmware());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&w, &esc);
  EXPECT_TRUE(w.Flashing());

  ASSERT_TRUE(WaitFor([&] { return !w.Flashing(); }, std::chrono::seconds(90)));
  EXPECT_TRUE(w.Firmware()->LogMemo()->toPlainText().contains("flashed")) << w.Firmware()->LogMemo()->toPlainText().toStdString();
  EXPECT_EQ(w.Firmware()->Recent().front(), file.string());
  CloseWindow();
  config::TIniLoad ini(home / "quern.ini", home);
  ASSERT_FALSE(ini.Atx.empty());
  EXPECT_EQ(ini.Atx.front(), file.string());
}

TEST_F(UiTest, AFirmwareFileThatFailsTheChecksIsNeverFlashed) {
  WriteIni("[OPTIONS]\r\nTabFirmware=1\r\n");
  const std::filesystem::path file = home / "bad.txt";
  std::ofstream(file, std::ios::binary) << "not a firmware file\r\n:1000\r\n";
  ui::MainWindow& w = Open("empty");
  w.FlashLoggerFile(file);
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(w.Flashing());
  EXPECT_TRUE(w.Firmware()->LogMemo()->toPlainText().contains("Refused"));
}

TEST(FirmwareTab, RecentListHoldsFiveWithoutRepeats) {
  std::vector<std::string> list;
  for (const char* f : {"a", "b", "c", "a", "d", "e", "f", "g"}) list = ui::WithRecentFile(list, f);
  EXPECT_EQ(list, (std::vector<std::string>{"g", "f", "e", "d", "a"}));
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

TEST_F(UiTest, FlashJxaRunsOnTheDeviceThread) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\nForceFlashJXA=1\r\n");
  std::filesystem::create_directories(home / "fw");
  ASSERT_TRUE(sim::WriteSimAdapterFirmware(home / "fw" / "quern.tau", std::vector<std::uint8_t>{0x25, 0x26}));
  ui::MainWindow& w = Open("empty");
  ASSERT_TRUE(WaitFor([&] { return w.Thread() != nullptr; }));
  auto* button = w.Options()->findChild<QPushButton*>("btCheckJXA");
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_TRUE(w.Flashing());
  ASSERT_TRUE(WaitFor([&] { return !w.Flashing(); }, std::chrono::seconds(120)));
  auto* message = w.Options()->findChild<QLabel*>("labMessage");
  EXPECT_TRUE(message->text().contains("FW=$26")) << message->text().toStdString();
  CloseWindow();
}

}  // namespace
}  // namespace quern::test

#include "sim/virtual_adapter.h"

namespace quern::test {
namespace {

// "Flash KVR" of the Options tab checks the logger against the firmware file of its
// serial with ForceKVRFw on: a logger that runs the file's version is told so and never
// flashed; a higher sub-version of the same firmware is flashed.
TEST_F(UiTest, FlashKvrOnTheOptionsTabFollowsTheVersionRule) {
  struct Case {
    sim::FirmwareVersion file;
    bool job;  // the device thread's check, without the window's knowledge of the logger
    bool flashed;
    const char* says;
  };
  const Case cases[] = {
      {{52, 1, 40}, false, false, "Logger 94012345 is current: firmware 1.40, file KVR.txt has 1.40. Nothing to flash."},
      {{52, 1, 40}, true, false, ""},
      {{52, 1, 45}, false, true, "Logger 94012345 flashed: firmware 1.40 -> 1.45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file.fw << "." << c.file.sub << (c.job ? " job" : ""));
    window.reset();
    questions.clear();
    WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\n");
    std::filesystem::create_directories(home / "fw");
    sim::WriteLoggerFirmwareFile(home / "fw" / "KVR.txt", c.file, "test build");
    ui::MainWindow& w = Open("kvr4");
    ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }));
    TFirmwareState state = fwNone;
    if (c.job) {
      bool ended = false;
      ASSERT_TRUE(w.Controller().RunJob("check", [](Thr& thr) { thr.CheckFlashLogger(std::chrono::seconds(30)); },
                                        [&](Thr& thr) {
                                          state = thr.KvrFirmwareState();
                                          ended = true;
                                        }));
      ASSERT_TRUE(WaitFor([&] { return ended; }));
      EXPECT_EQ(state, fwActual);
    } else {
      auto* button = w.Options()->findChild<QPushButton*>("btFlashKVR");
      ASSERT_NE(button, nullptr);
      button->click();
      EXPECT_EQ(questions.size(), c.flashed ? 1u : 0u);
      ASSERT_TRUE(WaitFor([&] { return !w.Flashing(); }, std::chrono::seconds(90)));
    }
    const std::string log = w.Memo()->toPlainText().toStdString();
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(log.find("into the logger: firmware 1.40 -> ") != std::string::npos, c.flashed) << log;
    const sim::FirmwareVersion now = w.Links().Simulated()->Logger()->Version();
    EXPECT_EQ(now.sub, c.flashed ? c.file.sub : 40);
    CloseWindow();
  }
}

}  // namespace
}  // namespace quern::test
