// SPDX-License-Identifier: GPL-3.0-or-later
// The window's reaction to each device state, as a table; the clock colours; one
// question per episode.
#include "sim/firmware_files.h"
#include "sim/virtual_adapter.h"
// Qt after the simulator's headers (its "slots" member meets Qt's keyword).
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QApplication>

#include <qcustomplot.h>

#include "tests/ui/ui_support.h"
#include "ui/info_tab.h"
#include "ui/led_grid.h"

namespace quern::test {
namespace {

struct StateCase {
  TDevState state;
  const char* text;
  int led;  // column checked, -1 none
  const char* ledText;
  int ledCode;
  const char* label;  // the headline afterwards, nullptr: not checked
  ui::Warning warning;
  int tone;  // the headline's tone (ui::Tone), -1: not checked
};

TEST_F(UiTest, EveryStateHasItsReaction) {
  ui::MainWindow& w = Open("empty");
  const ui::Warning any = static_cast<ui::Warning>(-1);
  const int working = static_cast<int>(ui::Tone::Working), done = static_cast<int>(ui::Tone::Done),
            attention = static_cast<int>(ui::Tone::Attention), error = static_cast<int>(ui::Tone::Error);
  const StateCase cases[] = {
      {tSetTimeOK, "", 2, "Clock set", ui::kLedGreen, nullptr, any, -1},
      {tSetTimeError, "", 2, "Clock not set", ui::kLedRed, nullptr, any, -1},
      {tTestTimeOK, "", 2, "Clock OK", ui::kLedGreen, nullptr, any, -1},
      {tKVR9Type, "", 1, "Special firmware", ui::kLedYellow, nullptr, any, -1},
      {tSkipKVRFirmware, "", 1, "Firmware not checked", ui::kLedGreen, nullptr, any, -1},
      {tKVRTooYoung, "", 1, "Firmware unsupported", ui::kLedRed, "Read this logger in recovery mode (Options, \"Recovery mode\")", any, attention},
      {tSetMeteoError, "", 4, "Mode not set", ui::kLedRed, nullptr, any, -1},
      {tSSTError, "", -1, "", 0, "The logger's flash memory reports an error", ui::Warning::Triangle, error},
      {tSStFastError, "", -1, "", 0, "The logger's flash memory reports an error on a fast read", ui::Warning::Triangle, error},
      {tInit, "", -1, "", 0, "Connecting to the adapter…", any, working},
      {tAdapterOK, "", -1, "", 0, "Put a logger on the adapter", ui::Warning::None, working},
      {tAdapterError, "", -1, "", 0,
       "No adapter: plug in the JXA adapter, or check the USB drivers (Device menu). \"Show data\" opens files read earlier.",
       ui::Warning::Triangle, attention},
      {tFirmwareJXADoesntExists, "", -1, "", 0, "The adapter firmware file is missing (fw/quern.tau)", ui::Warning::Triangle, attention},
      {tBigMessage, "Flashing new firmware to JXA !", -1, "", 0, "Flashing the adapter's firmware\u2026", any, -1},
      {tOverFlowError, "", -1, "", 0, "The logger's memory overflowed: send it to service", ui::Warning::RedTriangle, error},
      {tFlashZeroError, "", -1, "", 0, "The logger's flash memory failed: send it to service", ui::Warning::DeadFlash, error},
      {tSuperBlockError, "", -1, "", 0,
       "The logger's memory map is wrong: flash the adapter (Options, \"Flash JXA adapter\"), then read again",
       ui::Warning::DeadBattery, error},
      {tVarnekError, "", -1, "", 0, "Read this logger in recovery mode (Options, \"Recovery mode\")", ui::Warning::SafeMode, attention},
      {tReadSameDevice, "", -1, "", 0, "Logger  is read: remove it, or press \"Read again\"", any, done},
  };
  for (const StateCase& c : cases) {
    w.ShowState(c.state, c.text);
    const std::string name(DevStateName(c.state));
    if (c.led >= 0) {
      EXPECT_EQ(w.Leds()->LedText(c.led).toStdString(), c.ledText) << name;
      EXPECT_EQ(w.Leds()->LedCode(c.led), c.ledCode) << name;
    }
    if (c.label) {
      EXPECT_EQ(w.MessageLabel()->text().toStdString(), c.label) << name;
    }
    if (c.warning != any) {
      EXPECT_EQ(w.Info()->CurrentWarning(), c.warning) << name;
    }
    if (c.tone >= 0) {
      EXPECT_EQ(static_cast<int>(w.Info()->HeadlineTone()), c.tone) << name;
    }
  }
  EXPECT_TRUE(w.Info()->ReadAgainButton()->isVisibleTo(w.Info()));
  EXPECT_TRUE(w.Memo()->toPlainText().contains("Data overflow ERROR"));
  EXPECT_TRUE(w.Memo()->toPlainText().contains("Send the logger to service for repair"));
  EXPECT_TRUE(w.Memo()->toPlainText().contains("Flashing the adapter's firmware\u2026"));

  w.ShowState(tDeviceTimeOut, "");
  EXPECT_EQ(w.Panel(2)->text(), "T");
  w.ShowState(tStart, "");
  for (int c = 0; c < ui::kLedColumns; ++c) EXPECT_TRUE(w.Leds()->LedText(c).isEmpty()) << c;

  // The thread repeats tFirmwareJxaError every pass: the user is asked once, after the
  // handler has returned (never inside the drain of the queue).
  answer = false;
  questions.clear();
  for (int i = 0; i < 5; ++i) w.ShowState(tFirmwareJxaError, "");
  EXPECT_TRUE(questions.empty());
  QApplication::processEvents();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(w.MessageLabel()->text(), "The adapter needs new firmware: Options, \"Flash JXA adapter\"");

  // A logger firmware gate disables reading and says why instead of ending the program.
  w.ShowState(tKVR96Error, "");
  EXPECT_TRUE(w.MessageLabel()->text().startsWith("The logger's firmware is older than")) << w.MessageLabel()->text().toStdString();
  EXPECT_EQ(w.Info()->CurrentWarning(), ui::Warning::RedTriangle);
  EXPECT_FALSE(w.ShutDown());
}

// While a firmware gate keeps the window from reading, nothing goes to a logger: not the
// serial, the clock or the mode. The gate of a firmware file too old to read with closes
// before the first logger; a logger too old to read closes it after its check, and "Read
// again" then reads nothing.
TEST_F(UiTest, AClosedFirmwareGateSendsNothingToALogger) {
  struct Case {
    const char* scenario;
    bool oldFile;  // fw/KVR3.txt and fw/KVR.txt at 1.40, below the 1.50 the window needs
  };
  for (const Case c : {Case{"thermo", true}, Case{"kvr4", false}}) {
    SCOPED_TRACE(c.scenario);
    window.reset();
    std::filesystem::remove_all(home / "fw");
    WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\n");
    std::filesystem::create_directories(home / "fw");
    if (c.oldFile)
      for (const char* name : {"KVR3.txt", "KVR.txt"}) sim::WriteLoggerFirmwareFile(home / "fw" / name, {52, 1, 40});
    ui::MainWindow& w = Open(c.scenario);
    std::vector<TDevState> after;  // the notices once the gate is closed
    bool closed = c.oldFile;
    QObject::connect(&w.Controller(), &ui::DeviceController::DeviceState, &w, [&](TDevState s, const QString&) {
      if (closed) after.push_back(s);
    });
    if (!c.oldFile) {
      ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1; }));
      w.ShowState(tKVR96Error, "");
      closed = true;
      w.Info()->ReadAgainButton()->click();
    }
    ASSERT_TRUE(WaitFor([&] { return w.Info()->CurrentWarning() == ui::Warning::RedTriangle; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    WaitFor([&] { return std::chrono::steady_clock::now() > until; });
    for (const TDevState talked : {tHead, tSerial, tGetTimeOK, tSetTimeOK, tMeteo, tReadSameDevice, tStartReadData})
      EXPECT_EQ(std::count(after.begin(), after.end(), talked), 0) << talked;
    EXPECT_EQ(w.Downloads(), c.oldFile ? 0 : 1);
    if (c.oldFile) {
      // The logger's clock as the simulator started it: never set.
      const auto off = w.Links().Simulated()->Logger()->Clock() - std::chrono::system_clock::now();
      EXPECT_NEAR(std::chrono::duration<double>(off).count(), -42.0, 3.0);
    }
    EXPECT_TRUE(w.isVisible());
    CloseWindow();
  }
}

// A logger left in its loader is said in the headline until the next logger is identified.
TEST_F(UiTest, ALoggerThatNeedsAFlashStaysInTheHeadline) {
  ui::MainWindow& w = Open("empty");
  const QString text = "Logger 94012345 needs a firmware flash: the transfer failed and left it in its loader";
  w.ShowState(tTupoFirmware, text);
  EXPECT_EQ(w.MessageLabel()->text(), text);
  w.ShowState(tStart, "");
  w.ShowState(tAdapterOK, "");
  EXPECT_EQ(w.MessageLabel()->text(), text);
  w.ShowState(tSerial, "");
  w.ShowState(tAdapterOK, "");
  EXPECT_EQ(w.MessageLabel()->text(), "Put a logger on the adapter");
}

// A stop signal ends the window even when quern.ini cannot be saved (here a folder of
// that name): no message box waits for a person; the failure is in the log.
TEST_F(UiTest, ASignalNeverWaitsForAPersonWhenTheSettingsCannotBeSaved) {
  ui::MainWindow& w = Open("empty");
  std::filesystem::remove(home / "quern.ini");
  std::filesystem::create_directories(home / "quern.ini");
  bool boxShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      boxShown = true;
      modal->close();
    }
  });
  watch.start(20);
  w.QuitOnSignal();
  EXPECT_TRUE(WaitFor([&] { return w.ShutDown(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(boxShown);
  EXPECT_TRUE(w.Info()->findChild<QPlainTextEdit*>()->toPlainText().contains("quern.ini was not saved"));
}

// A setting naming a folder where a file is expected does not stop the window: it is
// reported in the log and the default is used.
TEST_F(UiTest, AFolderForAFileSettingIsReportedAtStart) {
  std::filesystem::create_directories(home / "fw");
  WriteIni("[FILES]\r\nTAU1=fw\\\r\nASCII1=fw\r\n[OPTIONS]\r\nDATETIMEFORMAT=" + std::string(100000, 'y') + "\r\n");
  ui::MainWindow& w = Open("kvr4");
  const QString log = w.Info()->findChild<QPlainTextEdit*>()->toPlainText();
  for (const char* said : {"FILES/TAU1", "FILES/ASCII1", "OPTIONS/DATETIMEFORMAT"})
    EXPECT_TRUE(log.contains(said)) << said << "\n" << log.toStdString();
  CloseWindow();
}

TEST_F(UiTest, LoggerClockColours) {
  ui::MainWindow& w = Open("empty");
  const TDateTime utc = EncodeDateTime(2026, 5, 1, 12, 0, 0, 0);
  struct Case {
    int offSeconds;
    int ledCode;
    bool red;
  };
  for (const Case& c : {Case{31, ui::kLedPaleGreen, true}, Case{30, ui::kLedGreen, false}, Case{-31, ui::kLedPaleGreen, true},
                        Case{0, ui::kLedGreen, false}}) {
    w.Info()->ShowDeviceTime(utc + c.offSeconds / 86400.0, 4, utc);
    EXPECT_EQ(w.Leds()->LedCode(0), c.ledCode) << c.offSeconds;
    QLabel* delta = w.Info()->Value("labDelta");
    const ui::Tone tone = c.red ? ui::Tone::Error : ui::Tone::Done;  // green once within 30 s
    EXPECT_EQ(delta->palette().color(QPalette::WindowText), ui::ToneText(tone, delta->parentWidget()->palette())) << c.offSeconds;
    EXPECT_TRUE(w.Leds()->LedText(0).startsWith(c.offSeconds < 0 ? "Clock 11:59:" : "Clock 12:00:")) << c.offSeconds;
  }
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

TEST_F(UiTest, TheContinualTesterShowsLiveReadings) {
  WriteIni("[OPTIONS]\r\nPelko=1\r\n");
  ui::MainWindow& w = Open("kvr4");
  QWidget* utility = w.Tabs()->currentWidget();
  ASSERT_EQ(w.Tabs()->tabText(w.Tabs()->currentIndex()), "Utility");
  auto* chart = utility->findChild<QCustomPlot*>("chartLive");
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(WaitFor([&] { return chart->graph(3)->dataCount() >= 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(w.Thread()->LoopType(), TLoopType::ltHumLoop);
  CloseWindow();
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

TEST_F(UiTest, AnNbIotLoggerOffersItsSupport) {
  WriteIni("[OPTIONS]\r\nShowGraphAfterRead=0\r\n");
  ui::MainWindow& w = Open("nbiot");
  ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }));
  EXPECT_NE(questions[0].find("Switch NB-IoT support on?"), std::string::npos) << questions[0];
  bool tab = false;
  for (int i = 0; i < w.Tabs()->count(); ++i) tab = tab || w.Tabs()->tabText(i) == "NBIOT";
  EXPECT_TRUE(tab);
  CloseWindow();
  EXPECT_TRUE(config::TIniLoad(home / "quern.ini", home).F97);
}

}  // namespace
}  // namespace quern::test

namespace quern::test {
namespace {

// The pause of the NBIOT tab never outlives the visit: the reading loop would wait for ever.
TEST_F(UiTest, LeavingTheNbiotTabReleasesThePause) {
  WriteIni("[OPTIONS]\r\nF97=1\r\nShowGraphAfterRead=0\r\n");
  ui::MainWindow& w = Open("empty");
  ASSERT_TRUE(WaitFor([&] { return w.Thread() != nullptr; }));
  QWidget* nbiot = nullptr;
  for (int i = 0; i < w.Tabs()->count(); ++i)
    if (w.Tabs()->tabText(i) == "NBIOT") nbiot = w.Tabs()->widget(i);
  ASSERT_NE(nbiot, nullptr);
  for (QWidget* next : {static_cast<QWidget*>(w.Info()), w.Tabs()->widget(2)}) {
    w.Tabs()->setCurrentWidget(nbiot);
    EXPECT_EQ(w.Thread()->LoopType(), TLoopType::ltBurnLoop);
    w.Tabs()->setCurrentWidget(next);
    EXPECT_FALSE(w.Thread()->Stop());
  }
  CloseWindow();
}

// The message label sits behind a shield that passes its size up only on a change: a
// text that needs more lines must still get them, and give them back.
TEST(UiInfoTab, TheMessageLabelGrowsAndShrinksWithItsText) {
  ui::InfoTab tab;
  tab.resize(500, 700);
  tab.show();
  QLabel* label = tab.MessageLabel();
  const auto settled = [&] { return label->height() == label->heightForWidth(label->width()); };
  tab.SetMessage("Short");
  ASSERT_TRUE(WaitFor(settled, std::chrono::seconds(5)));
  const int one = label->height();
  tab.SetMessage(QString("Connect the adapter ").repeated(20));
  ASSERT_TRUE(WaitFor([&] { return label->height() > one && settled(); }, std::chrono::seconds(5)));
  tab.SetMessage("Short again");
  EXPECT_TRUE(WaitFor([&] { return label->height() == one; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace quern::test
