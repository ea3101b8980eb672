// SPDX-License-Identifier: GPL-3.0-or-later
// Keys as a user presses them: the standard key sequences keep their meaning where text
// or a list has the focus; the option shortcuts act elsewhere and say on the Info tab
// what the next logger gets.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "tests/ui/ui_support.h"
#include "ui/info_tab.h"
#include "ui/options_tab.h"

namespace quern::test {
namespace {

TEST_F(UiTest, OptionShortcutsActOnlyOutsideTextFields) {
  WriteIni("[OPTIONS]\r\nSETMETEO=0\r\nReadData=1\r\nLedDiodeOff=0\r\nSetupAD=0\r\nSaveFolder=data\r\n");
  ui::MainWindow& w = Open("empty");
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.Memo()->setPlainText("line one\nline two");
  QWidget* o = w.Options();
  auto* changeMode = Child<QCheckBox>(o, "cbpChangeMode");
  auto* setupAd = Child<QCheckBox>(o, "cbpSetupAD");
  auto* led = Child<QCheckBox>(o, "cbpLedDiode");
  auto* mode = Child<QComboBox>(o, "cbpMode");
  auto* saveDir = Child<QLineEdit>(o, "saveDir");
  const auto settings = [&] {
    return std::to_string(changeMode->isChecked()) + std::to_string(setupAd->isChecked()) +
           std::to_string(led->isChecked()) + std::to_string(mode->currentIndex());
  };
  const std::string before = settings();

  // In the log and in a text field: Ctrl+A selects, Ctrl+C copies, Ctrl+S and the other
  // option letters change nothing.
  struct TextCase {
    QWidget* page;
    QWidget* field;
    const char* copied;
  };
  const TextCase texts[] = {{w.Info(), w.Memo(), "line one\nline two"}, {o, saveDir, "data"}};
  for (const TextCase& c : texts) {
    w.Tabs()->setCurrentWidget(c.page);
    c.field->setFocus();
    QApplication::clipboard()->clear();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_C, Qt::Key_S, Qt::Key_L, Qt::Key_B}) QTest::keyClick(c.field, key, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied) << c.field->objectName().toStdString();
    EXPECT_EQ(settings(), before) << c.field->objectName().toStdString();
    EXPECT_EQ(w.Tabs()->currentWidget(), c.page);
  }

  // Outside text: each shortcut changes its option, the tab stays, the Info tab says it.
  w.Tabs()->setCurrentWidget(w.Info());
  w.Info()->ShowDataButton()->setFocus();
  struct OptionCase {
    Qt::Key key;
    QCheckBox* box;
    const char* said;
  };
  const OptionCase options[] = {{Qt::Key_L, led, "LED off"}, {Qt::Key_A, setupAd, "AD set-up"}, {Qt::Key_C, changeMode, "mode Basic"}};
  for (const OptionCase& c : options) {
    QTest::keyClick(w.Info()->ShowDataButton(), c.key, Qt::ControlModifier);
    EXPECT_TRUE(c.box->isChecked()) << c.said;
    EXPECT_TRUE(w.Info()->NextLogger().contains(c.said)) << w.Info()->NextLogger().toStdString();
    EXPECT_EQ(w.Tabs()->currentWidget(), w.Info()) << c.said;
  }
  QTest::keyClick(w.Info()->ShowDataButton(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(mode->currentIndex(), 2);
  EXPECT_TRUE(w.Info()->NextLogger().contains("mode Smart")) << w.Info()->NextLogger().toStdString();
}

}  // namespace
}  // namespace quern::test
