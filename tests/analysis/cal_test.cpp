// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/cal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quern {
namespace {

TDateTime D(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0, int ms = 0) {
  return EncodeDateTime(y, m, d, hh, nn, ss, ms);
}

// Records the callbacks in the order they fire.
struct Recorder {
  std::vector<std::string> calls;
  void Bind(TCal& cal) {
    cal.OnFrom = [this](TCal&) { calls.push_back("from"); };
    cal.OnTo = [this](TCal&) { calls.push_back("to"); };
    cal.OnMonth = [this](TCal&) { calls.push_back("month"); };
    cal.OnChange = [this](TCal&) { calls.push_back("change"); };
    cal.OnCube = [this](TCal&) { calls.push_back("cube"); };
  }
};

TEST(TCal, PresentIsTheWholeMonthWithItsOffsets) {
  TCal cal(D(2020, 2, 10, 13, 5));
  EXPECT_EQ(cal.Month(), 2);
  EXPECT_EQ(DateTimeToMilliseconds(cal.dFrom()), DateTimeToMilliseconds(D(2020, 2, 1, 0, 0, 0, 86)));
  EXPECT_EQ(DateTimeToMilliseconds(cal.dTo()), DateTimeToMilliseconds(D(2020, 2, 29, 23, 59, 51, 360)));
  EXPECT_EQ(cal.foFrom(), "2020.02.01 00:00:00");  // 86.4 ms after midnight
  EXPECT_EQ(cal.foTo(), "2020.02.29 23:59:51");
}

TEST(TCal, MonthSteps) {
  struct Case {
    TDateTime start;
    bool next;
    TDateTime from, to;
    int month;
  };
  const Case cases[] = {
      {D(2020, 12, 1), true, D(2021, 1, 1), D(2021, 1, 31, 23, 59, 59, 136), 1},
      {D(2020, 12, 31, 23), true, D(2021, 1, 1), D(2021, 1, 31, 23, 59, 59, 136), 1},
      {D(2021, 1, 15), false, D(2020, 12, 1), D(2020, 12, 31, 23, 59, 59, 136), 12},
      {D(2024, 3, 3), false, D(2024, 2, 1), D(2024, 2, 29, 23, 59, 59, 136), 2},
      {D(2023, 1, 20), true, D(2023, 2, 1), D(2023, 2, 28, 23, 59, 59, 136), 2},
  };
  for (const Case& c : cases) {
    TCal cal(c.start);
    cal.SetdFrom(c.start);
    Recorder rec;
    rec.Bind(cal);
    c.next ? cal.NextMonth() : cal.PrevMonth();
    EXPECT_EQ(cal.dFrom(), c.from);
    EXPECT_EQ(DateTimeToMilliseconds(cal.dTo()), DateTimeToMilliseconds(c.to));
    EXPECT_EQ(cal.Month(), c.month);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"month", "from", "to", "change"}));
  }
}

TEST(TCal, SetMonthKeepsTheYearAndRejectsOutOfRange) {
  TCal cal(D(2019, 7, 4));
  Recorder rec;
  rec.Bind(cal);
  cal.SetMonth(2);
  EXPECT_EQ(cal.dFrom(), D(2019, 2, 1));
  EXPECT_EQ(DateTimeToMilliseconds(cal.dTo()), DateTimeToMilliseconds(D(2019, 2, 28, 23, 59, 59, 136)));
  EXPECT_EQ(cal.Month(), 2);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"from", "to", "change"}));

  for (int bad : {0, 13, -1}) {
    rec.calls.clear();
    try {
      cal.SetMonth(bad);
      ADD_FAILURE() << bad;
    } catch (const ECalendarException& e) {
      EXPECT_EQ(std::string(e.what()), "Month " + std::to_string(bad) + " not in the range");
    }
    EXPECT_EQ(cal.dFrom(), D(2019, 2, 1));
    EXPECT_EQ(cal.Month(), 2);
    EXPECT_TRUE(rec.calls.empty());
  }
}

TEST(TCal, EditingOneEndKeepsMonthConsistent) {
  struct Case {
    const char* what;
    TDateTime to;
    TDateTime newFrom;
    int month;
  };
  const Case cases[] = {
      {"36 days is longer than March", D(2020, 4, 10, 23, 59), D(2020, 3, 5), 0},
      {"within March", D(2020, 3, 20), D(2020, 3, 5), 3},
      {"crosses into April but fits", D(2020, 4, 5), D(2020, 3, 5), 3},
      {"longer than February", D(2021, 3, 2), D(2021, 2, 1), 0},
  };
  for (const Case& c : cases) {
    TCal cal(D(2020, 1, 1));
    cal.SetFromTo(D(2000, 1, 1), c.to);
    Recorder rec;
    rec.Bind(cal);
    cal.SetdFrom(c.newFrom);
    EXPECT_EQ(cal.Month(), c.month) << c.what;
    EXPECT_EQ(cal.dTo(), c.to) << c.what;
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"to", "month", "change"})) << c.what;
  }
}

TEST(TCal, InvertedRangeMovesTheOtherEnd) {
  TCal cal(D(2020, 3, 1));
  cal.SetdFrom(D(2020, 5, 7, 10, 30));
  EXPECT_EQ(DateTimeToMilliseconds(cal.dTo()), DateTimeToMilliseconds(D(2020, 5, 7, 23, 57, 7, 200)));
  EXPECT_EQ(cal.Month(), 5);

  Recorder rec;
  rec.Bind(cal);
  cal.SetdTo(D(2020, 4, 2, 8, 0));
  EXPECT_EQ(cal.dFrom(), D(2020, 4, 2));
  EXPECT_EQ(cal.Month(), 4);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"from", "month", "change"}));
}

TEST(TCal, SetFromToTakesTheMonthOnlyWhenBothEndsShareIt) {
  TCal cal(D(2020, 6, 15));
  Recorder rec;
  rec.Bind(cal);
  cal.SetFromTo(D(2020, 8, 1), D(2020, 8, 20));
  EXPECT_EQ(cal.Month(), 8);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"from", "to", "month", "change", "cube"}));

  rec.calls.clear();
  cal.SetFromTo(D(2020, 9, 1), D(2020, 10, 20));
  EXPECT_EQ(cal.Month(), 8);  // not a single month: the previous month stays
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"from", "to", "change", "cube"}));
}

}  // namespace
}  // namespace quern
