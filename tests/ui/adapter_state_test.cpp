// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the adapter's set-up: the link's cause of a failed open, and
// "Check USB drivers".
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "link/drive.h"
#include "ui/options_tab.h"
#include "tests/ui/ui_support.h"

namespace quern::test {
namespace {

TEST_F(UiTest, AdapterErrorShowsTheLinksCauseOnce) {
  ui::MainWindow& w = Open("empty");
  const QString cause = "no adapter: permission denied on bus 001 device 007\n  Either install the udev rule";
  w.ShowState(tAdapterError, cause);
  w.ShowState(tAdapterError, cause);  // the thread retries every pass
  EXPECT_TRUE(w.MessageLabel()->text().endsWith("\nno adapter: permission denied on bus 001 device 007"))
      << w.MessageLabel()->text().toStdString();
  EXPECT_EQ(w.Memo()->toPlainText().count("permission denied"), 1) << w.Memo()->toPlainText().toStdString();
}

TEST_F(UiTest, CheckUsbDriversShowsTheDriverState) {
  ui::MainWindow& w = Open("empty");
  answer = false;  // a bad state asks before it repairs: decline
  auto* button = w.Options()->findChild<QPushButton*>("btCheckUsb");
  ASSERT_NE(button, nullptr);
  button->click();
  // What was found, in words.
  const QString state = ui::UsbStateWords(TDrive().GetFTState());
  EXPECT_NE(state, QString::fromStdString(FTStateToString(TDrive().GetFTState())));
  EXPECT_EQ(w.Options()->findChild<QLabel*>("labMessage")->text(), state);
  EXPECT_TRUE(w.Memo()->toPlainText().contains(state));
  EXPECT_EQ(questions.size(), TDrive::NeedsRepair(TDrive().GetFTState()) ? 1u : 0u);
}

}  // namespace
}  // namespace quern::test
