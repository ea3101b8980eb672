// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDateEdit>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "tests/viewer/viewer_support.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"
#include "viewer/results_window.h"
#include "viewer/time_dialog.h"

namespace quern::viewer {
namespace {

using test::WaitUntil;

// 15-minute steps with a gap of an hour, one time stamp twice and a jump of t1.
std::filesystem::path HolesAndDuplicates(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto file = dir / "data_94000017_holes.csv";
  std::ofstream out(file, std::ios::binary);
  const char* lines[] = {
      "0;2024.03.01 10:00;1;10.0;11.0;12.0;1500;202;0;",
      "1;2024.03.01 10:15;1;10.5;11.0;12.0;1500;202;0;",
      "2;2024.03.01 11:15;1;10.5;11.0;12.0;1500;202;0;",   // a hole of 60 minutes
      "3;2024.03.01 11:30;1;95.0;11.0;12.0;1500;202;0;",   // t1 rose by 84.5
      "4;2024.03.01 11:30;1;10.0;11.0;12.0;1500;202;0;",   // the same time again
      "5;2024.03.01 11:45;1;10.0;11.0;12.0;1500;202;0;",
  };
  for (const char* l : lines) out << l << "\r\n";
  return file;
}

// Starts a check and waits for its end; what it reported (empty: no error), nothing when
// it never ended.
std::optional<QString> Checked(ResultsWindow& results, const std::function<void()>& start) {
  std::optional<QString> error;
  const auto connection = QObject::connect(&results, &ResultsWindow::checked, [&](const QString& e) { error = e; });
  start();
  WaitUntil([&] { return error.has_value(); });
  QObject::disconnect(connection);
  return error;
}

TEST(ResultsWindowTest, OneLinePerCheckAndTheSuspiciousOnesHandedToTheViewer) {
  test::ViewerHome home;
  const auto file = HolesAndDuplicates(home.dir / "r");
  ResultsWindow results(home.Context());
  results.SetNow(EncodeDateTime(2024, 3, 1, 11, 50, 0, 0));
  const std::optional<QString> error = Checked(results, [&] { results.CheckFile(file); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "");
  struct Line {
    QString subject, detail;
    bool passed;
  };
  const std::vector<Line> expected = {
      {"Newest measurement", "5 min ago", true},
      {"Newest in the data file", "5 min ago", true},
      {"Interval", "15 min between the last two", true},
      {"Gaps in the data", "1 found", false},
      {"Duplicate measurements", "1 found", false},
      {"Copy without duplicates", "saved as _data_94000017_holes.csv", true},
      {"Suspect temperatures or counts", "1 found", false},
  };
  QTreeWidget* list = results.ResultList();
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    SCOPED_TRACE(i);
    const QTreeWidgetItem* item = list->topLevelItem(i);
    EXPECT_EQ(item->text(1), expected[static_cast<std::size_t>(i)].subject);
    EXPECT_EQ(item->text(2), expected[static_cast<std::size_t>(i)].detail);
    EXPECT_EQ(item->data(0, Qt::UserRole).toBool(), expected[static_cast<std::size_t>(i)].passed);
    EXPECT_FALSE(item->icon(0).isNull());
  }
  EXPECT_EQ(results.windowTitle(), "Serial 94000017, 6 measurements");
  ASSERT_FALSE(results.SavedCopy().empty());
  EXPECT_EQ(results.SavedCopy(), home.dir / "r" / "_data_94000017_holes.csv");
  EXPECT_TRUE(std::filesystem::exists(results.SavedCopy()));

  // The hand-over: the viewer marks the suspicious measurement with 2.0 in "ErrFlag".
  LogWindow window(home.Context());
  bool shown = false;
  QObject::connect(&window, &LogWindow::dataShown, [&] { shown = true; });
  window.ShowPath(file);
  ASSERT_TRUE(WaitUntil([&] { return shown; }));
  window.MarkSuspicious(results.SuspList());
  QCPGraph* flags = window.Graph()->Series(sErrFlag);
  ASSERT_EQ(flags->dataCount(), 1);
  EXPECT_DOUBLE_EQ(flags->data()->at(0)->value, kSuspiciousMark);
  EXPECT_DOUBLE_EQ(flags->data()->at(0)->key, GraphKey(EncodeDateTime(2024, 3, 1, 11, 30, 0, 0)));
}

// Ages are said as a person reads them, never as thousands of minutes.
TEST(ResultsWindowTest, AgesInMinutesHoursOrDays) {
  test::ViewerHome home;
  const auto file = HolesAndDuplicates(home.dir / "r");
  struct Case {
    TDateTime now;
    const char* age;
  };
  const Case cases[] = {
      {EncodeDateTime(2024, 3, 1, 11, 40, 0, 0), "5 min in the future"},
      {EncodeDateTime(2024, 3, 1, 13, 45, 0, 0), "2 h 0 min ago"},
      {EncodeDateTime(2026, 10, 22, 11, 45, 0, 0), "965 days ago"},
  };
  for (const Case& c : cases) {
    ResultsWindow results(home.Context());
    results.SetNow(c.now);
    const std::optional<QString> error = Checked(results, [&] { results.CheckFile(file); });
    ASSERT_TRUE(error.has_value());
    ASSERT_GT(results.ResultList()->topLevelItemCount(), 0);
    EXPECT_EQ(results.ResultList()->topLevelItem(0)->text(2).toStdString(), c.age);
  }
}

// After an interrupted download the age checks are left out.
TEST(ResultsWindowTest, ADownloadedListAfterABreakHasNoAgeLines) {
  test::ViewerHome home;
  std::vector<TMereni> list(4);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].dateTime = EncodeDateTime(2024, 3, 1, 10, 0, 0, 0) + static_cast<double>(i) * 15 / 1440;
    list[i].hum = 1500;
    list[i].t1 = 20;
    list[i].SetMode(1);
  }
  ResultsWindow results(home.Context());
  const std::optional<QString> error = Checked(results, [&] { results.CheckList(list, home.dir / "data_94000001_x.csv", dQuern4, true); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "");
  ASSERT_EQ(results.ResultList()->topLevelItemCount(), 4);
  EXPECT_EQ(results.ResultList()->topLevelItem(0)->text(1), "Interval");
  EXPECT_TRUE(results.SuspList().empty());
}

TEST(ResultsWindowTest, TooFewMeasurementsGiveAnErrorAndNoLines) {
  test::ViewerHome home;
  const auto file = test::WriteDataFile(home.dir / "few" / "data_94000001_x.csv", {dQuern4, 2});
  ResultsWindow results(home.Context());
  const std::optional<QString> error = Checked(results, [&] { results.CheckFile(file); });
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->isEmpty());
  EXPECT_EQ(results.ResultList()->topLevelItemCount(), 0);
}

TEST(TimeDialogTest, TheChoiceEnablesItsFieldsAndAsksTheOwner) {
  TimeDialog dialog;
  std::vector<TRecal> asked;
  dialog.OnSel = [&](TRecal kind, int key, TDateTime& date, TDateTime& fileTime) {
    asked.push_back(kind);
    date = EncodeDateTime(2024, 3, 1 + key, 10, 30, 0, 0);
    fileTime = EncodeDate(2024, 4, 9);
  };
  dialog.SetChoice(TRecal::rcPrimKey);
  EXPECT_TRUE(dialog.PrimKeyField()->isEnabled());
  EXPECT_TRUE(dialog.NewDate()->isEnabled());
  EXPECT_FALSE(dialog.FromPicker()->isEnabled());
  EXPECT_DOUBLE_EQ(dialog.PrimDate(), EncodeDateTime(2024, 3, 2, 10, 30, 0, 0));
  dialog.SetChoice(TRecal::rcLast);
  EXPECT_FALSE(dialog.PrimKeyField()->isEnabled());
  EXPECT_FALSE(dialog.NewTime()->isEnabled());
  EXPECT_TRUE(dialog.FromPicker()->isEnabled());
  EXPECT_DOUBLE_EQ(dialog.PickInto(), EncodeDate(2024, 4, 9));
  EXPECT_EQ(dialog.Poi().Rec, TRecal::rcLast);
  EXPECT_EQ(asked, (std::vector<TRecal>{TRecal::rcPrimKey, TRecal::rcLast}));
  dialog.PrimKeyField()->setText("x");
  EXPECT_THROW(dialog.PrimKey(), std::invalid_argument);
  EXPECT_THROW(dialog.UpdateSelection(), std::invalid_argument);
}

}  // namespace
}  // namespace quern::viewer
