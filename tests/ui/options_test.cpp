// SPDX-License-Identifier: GPL-3.0-or-later
// The Options tab against quern.ini and the thread's settings, the sound-value checks of
// its fields, the mode choice and the bookmark dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include "model/mode_text.h"
#include "tests/ui/ui_support.h"
#include "ui/bookmark_dialog.h"
#include "ui/option_checks.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {


TEST_F(UiTest, OptionsRoundTripThroughQuernIni) {
  WriteIni(
      "[OPTIONS]\r\nReadData=1\r\nReadAll=0\r\nBOOKMARK=0\r\nReadFromDate=1\r\nReadDate=45000\r\nCreateBookMark=0\r\n"
      "ShowGraphAfterRead=0\r\nLedDiodeOff=1\r\nSetTimeSetup=0\r\nFloatSeparator=,\r\n"
      "DATETIMEFORMAT=dd.mm.yyyy hh:nn\r\nTimezoneFromIni=1\r\nExplicitTimeZone=3\r\nSETMETEO=1\r\nMode=2\r\n"
      "ValidateData=1\r\nMyOwnKey=kept\r\n[PRODUCTION]\r\nSetupAD=1\r\nJumpOverFFFF=1\r\n");
  ui::MainWindow& w = Open("empty");
  QWidget* o = w.Options();
  EXPECT_TRUE(Child<QRadioButton>(o, "rgReadDate")->isChecked());
  EXPECT_TRUE(Child<QDateEdit>(o, "dateFrom")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(o, "cbpCreateBookmark")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpLedDiode")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(o, "edSeparator")->text(), ",");
  EXPECT_EQ(Child<QSpinBox>(o, "edTimeZone")->value(), 3);
  EXPECT_EQ(Child<QComboBox>(o, "cbpMode")->currentIndex(), 1);
  EXPECT_EQ(Child<QLabel>(o, "labInterval")->text(), "Meteo 10 minutes");

  // The thread gets what the controls say.
  TThrSettings t;
  w.Options()->Apply(t);
  EXPECT_TRUE(t.ReadFromDate);
  EXPECT_TRUE(t.LedDiodeOff);
  EXPECT_FALSE(t.proSetTime);
  EXPECT_TRUE(t.TimeZoneFromIni);
  EXPECT_EQ(t.ExplicitTimeZone, 3);
  EXPECT_EQ(t.MeteoIndex, ModeFromIndex(1));

  // Changes by the user reach the file at exit.
  Child<QRadioButton>(o, "rgReadBookmark")->click();
  Child<QCheckBox>(o, "cbpLedDiode")->click();
  Child<QCheckBox>(o, "cbpShowGraph")->click();
  Child<QSpinBox>(o, "edTimeZone")->setValue(-5);
  auto* sep = Child<QLineEdit>(o, "edSeparator");
  sep->setText(".");
  emit sep->editingFinished();
  Child<QLineEdit>(o, "saveDir")->setText("elsewhere");
  CloseWindow();

  config::TIniLoad ini(home / "quern.ini", home);
  EXPECT_TRUE(ini.ReadFromBookMark);
  EXPECT_FALSE(ini.ReadFromDate);
  EXPECT_FALSE(ini.ReadAll);
  EXPECT_FALSE(ini.LedDiodeOff);
  EXPECT_TRUE(ini.ShowGraphAfterRead);
  EXPECT_TRUE(ini.SetupAD);
  EXPECT_TRUE(ini.JumpOverFFFF);
  EXPECT_FALSE(ini.SetTimeSetup);
  EXPECT_FALSE(ini.CreateBookMark);
  EXPECT_EQ(ini.FloatSeparator, ".");
  EXPECT_EQ(ini.ExplicitTimeZone, -5);
  EXPECT_EQ(ini.DateTimeFormat, "dd.mm.yyyy hh:nn");
  EXPECT_EQ(ini.Mode, 2);
  EXPECT_TRUE(ini.ValidateData);
  EXPECT_EQ(ini.SaveFolder, "elsewhere");
  EXPECT_NE(ReadText(home / "quern.ini").find("MyOwnKey=kept"), std::string::npos);
}

TEST(OptionChecks, SoundValuesOnly) {
  struct Case {
    const char* format;
    bool ok;
  };
  const Case formats[] = {{"yyyy.mm.dd hh:nn", true}, {"dd.mm.yyyy hh:nn", true}, {"mm/dd/yyyy hh:nn:ss", true},
                          {"yyyy-mm-dd hh:nn", false}, {"hh:nn", false},          {"yyyy.mm.dd", false},
                          {"dd.mm.yyyy hh", false},   {"", false},               {"yyyy.mm.dd hh:mm", true}};
  for (const Case& c : formats) EXPECT_EQ(ui::DateTimeFormatRoundTrips(c.format), c.ok) << c.format;
  for (const char* s : {".", ","}) EXPECT_TRUE(ui::IsDecimalSeparator(s)) << s;
  for (const char* s : {";", "", "..", " ", "a"}) EXPECT_FALSE(ui::IsDecimalSeparator(s)) << s;
  for (int z : {-12, 0, 14}) EXPECT_TRUE(ui::IsTimeZone(z)) << z;
  for (int z : {-13, 15, -255}) EXPECT_FALSE(ui::IsTimeZone(z)) << z;
  // Show data and the download resolve a save folder alike.
  EXPECT_EQ(ui::SaveFolderPath("data", "/h"), std::filesystem::path("/h/data"));
  EXPECT_EQ(ui::SaveFolderPath("/abs/x", "/h"), std::filesystem::path("/abs/x"));
  EXPECT_EQ(ui::SaveFolderPath("sub\\dir", "/h"), std::filesystem::path("/h/sub/dir"));
  EXPECT_EQ(ui::SaveFolderPath("", "/h"), std::filesystem::path("/h/data"));
}

TEST_F(UiTest, UnsoundFieldValuesAreRefused) {
  WriteIni("[OPTIONS]\r\nFloatSeparator=;\r\nDATETIMEFORMAT=hh:nn\r\n");
  ui::MainWindow& w = Open("empty");
  QWidget* o = w.Options();
  auto* sep = Child<QLineEdit>(o, "edSeparator");
  EXPECT_EQ(sep->text(), ".");  // the stored ";" was not taken
  auto* fmt = Child<QLineEdit>(o, "datTimeFormat");
  EXPECT_EQ(fmt->text(), "yyyy.mm.dd hh:nn");
  fmt->setText("nn:hh");
  emit fmt->editingFinished();
  EXPECT_EQ(fmt->text(), "yyyy.mm.dd hh:nn");
  EXPECT_FALSE(Child<QLabel>(o, "fieldError")->text().isEmpty());
  EXPECT_EQ(Child<QSpinBox>(o, "edTimeZone")->maximum(), 14);
  EXPECT_EQ(Child<QSpinBox>(o, "edTimeZone")->minimum(), -12);
  CloseWindow();
  config::TIniLoad ini(home / "quern.ini", home);
  EXPECT_EQ(ini.FloatSeparator, ".");
  EXPECT_EQ(ini.DateTimeFormat, "yyyy.mm.dd hh:nn");
}

TEST_F(UiTest, ModeChoiceByShortcutAndQuestion) {
  WriteIni("[OPTIONS]\r\nSETMETEO=0\r\nMode=1\r\n");
  ui::MainWindow& w = Open("empty");
  QWidget* o = w.Options();
  auto* mode = Child<QComboBox>(o, "cbpMode");
  // Ctrl+M while "Change mode to" is off only shows the Options tab.
  w.Options()->SelectModePicture(1);
  EXPECT_EQ(w.Tabs()->currentWidget(), o);
  EXPECT_EQ(mode->currentIndex(), -1);
  // Ticked: Hour answered No falls back to Basic.
  w.Options()->ToggleChangeMode();
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpChangeMode")->isChecked());
  answer = false;
  w.Options()->SelectModePicture(5);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_EQ(Child<QLabel>(o, "labInterval")->text(), "Basic 15 minutes");
  EXPECT_FALSE(questions.empty());
  answer = true;
  w.Options()->SelectModePicture(4);
  EXPECT_EQ(Child<QLabel>(o, "labInterval")->text(), "Experiment: 1 minute");
}

TEST_F(UiTest, BookmarkWithoutReadingTakesTheDialogsChoice) {
  WriteIni("[OPTIONS]\r\nSETMETEO=0\r\nReadData=1\r\nSetTimeSetup=1\r\n");
  ui::MainWindow& w = Open("empty");
  QWidget* o = w.Options();
  int offered = 99;
  w.Options()->RunBookmark = [&](int& meteo, bool& setTime) {
    offered = meteo;
    meteo = 3;
    setTime = false;
    return true;
  };
  Child<QCheckBox>(o, "cbSetWorkZero")->click();
  EXPECT_EQ(offered, -1);
  EXPECT_FALSE(Child<QCheckBox>(o, "cbpReadData")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpChangeMode")->isChecked());
  EXPECT_EQ(Child<QComboBox>(o, "cbpMode")->currentIndex(), 3);
  EXPECT_FALSE(Child<QCheckBox>(o, "cbpSetTime")->isChecked());
  TThrSettings t;
  w.Options()->Apply(t);
  EXPECT_TRUE(t.WorkingZero);
  EXPECT_FALSE(t.ReadDevice);
  // Unticked: the choices of the settings come back.
  Child<QCheckBox>(o, "cbSetWorkZero")->click();
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpReadData")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(o, "cbpChangeMode")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpSetTime")->isChecked());
  // Cancel leaves the box unticked.
  w.Options()->RunBookmark = [](int&, bool&) { return false; };
  Child<QCheckBox>(o, "cbSetWorkZero")->click();
  EXPECT_FALSE(Child<QCheckBox>(o, "cbSetWorkZero")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(o, "cbpReadData")->isChecked());
}

TEST(BookmarkDialog, MeteoAndSetupTime) {
  struct Case {
    int given;
    bool untick;  // the user unticks "Change mode to"
    bool tick;    // the user ticks it
    int result;
  };
  const Case cases[] = {{-1, false, false, -1}, {2, true, false, -1}, {2, false, false, 2}, {-1, false, true, 0}, {5, false, false, 5}};
  for (const Case& c : cases) {
    ui::BookmarkDialog d;
    d.SetMeteo(c.given);
    EXPECT_EQ(d.ModeList()->isEnabled(), c.given >= 0);
    if (c.given < 0) {
      EXPECT_EQ(d.ModeList()->currentIndex(), -1);
    }
    if (c.untick) d.ChangeModeBox()->click();
    if (c.tick) d.ChangeModeBox()->click();
    EXPECT_EQ(d.Meteo(), c.result) << c.given;
  }
  ui::BookmarkDialog d;
  d.SetSetupTime(true);
  EXPECT_TRUE(d.SetupTime());
  EXPECT_EQ(d.windowTitle(), "The selected parameters  will be set together with bookmark");
}

}  // namespace
}  // namespace quern::test
