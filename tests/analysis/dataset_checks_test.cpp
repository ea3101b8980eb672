// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/dataset_checks.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace quern {
namespace {

TDateTime D(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0, int ms = 0) {
  return EncodeDateTime(y, m, d, hh, nn, ss, ms);
}

TMereni M(TDateTime t, double t1 = 20, std::int32_t hum = 1500) {
  TMereni m;
  m.dateTime = t;
  int ms = 0, y = 0, mo = 0, d = 0, hh = 0, nn = 0, ss = 0;
  DecodeDateTime(t, y, mo, d, hh, nn, ss, ms);
  m.year = static_cast<std::uint16_t>(y);
  m.month = static_cast<std::uint8_t>(mo);
  m.day = static_cast<std::uint8_t>(d);
  m.hh = static_cast<std::uint8_t>(hh);
  m.mm = static_cast<std::uint8_t>(nn);
  m.ss = static_cast<std::uint8_t>(ss);
  m.t1 = t1;
  m.t2 = t1;
  m.t3 = t1;
  m.hum = hum;
  m.fMode = 1;
  m.mvs = 202;
  m.serial = "94000001";
  return m;
}

// A quarter-hourly series from 10:00.
std::vector<TMereni> Series(int count) {
  std::vector<TMereni> list;
  for (int i = 0; i < count; ++i) list.push_back(M(D(2024, 5, 17, 10, 0) + i * 15.0 / 1440));
  return list;
}

TEST(IntervalFits, ModeTable) {
  struct Case {
    std::uint8_t mode;
    std::int64_t minutes;
    bool fits;
  };
  const Case cases[] = {
      {1, 15, true}, {1, 19, true}, {1, 20, false}, {1, 14, false}, {2, 10, true}, {2, 15, false},
      {3, 5, true},  {3, 10, true}, {4, 10, false}, {5, 1, true},   {5, 5, false}, {0, 15, false},
      {8, 15, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IntervalFits(c.minutes, c.mode), c.fits) << int(c.mode) << " " << c.minutes;
}

TEST(FindHoles, GapsLongerThan17Minutes) {
  struct Case {
    int secondGapMinutes;
    int holes;
  };
  for (const Case& c : {Case{18, 1}, Case{17, 0}, Case{15, 0}}) {
    const std::vector<TMereni> list{M(D(2024, 5, 17, 10, 0)), M(D(2024, 5, 17, 10, 15)),
                                    M(D(2024, 5, 17, 10, 15 + c.secondGapMinutes))};
    TDatasetCheck check;
    EXPECT_EQ(check.FindHoles(list), c.holes) << c.secondGapMinutes;
    EXPECT_EQ(check.WorkingTable().size(), 3u);
  }
  TDatasetCheck check;
  check.FindHoles({M(D(2024, 5, 17, 10, 0)), M(D(2024, 5, 17, 10, 18))});
  EXPECT_EQ(check.TextLog().back(), "m1:2024.05.17 10:00  m2:2024.05.17 10:18");
}

TEST(FindHoles, SuspiciousValuesByDeviceKind) {
  struct Case {
    const char* what;
    TDeviceType kind;
    std::vector<std::pair<double, std::int32_t>> values;  // t1 (t2, t3 follow), hum
    std::size_t suspicious;
  };
  const Case cases[] = {
      {"rise of 80.5", dQuern4, {{20.0, 1500}, {100.5, 1500}}, 1},
      {"fall of 80.5", dQuern4, {{100.5, 1500}, {20.0, 1500}}, 0},
      {"rise of exactly 80", dQuern4, {{20.0, 1500}, {100.0, 1500}}, 0},
      {"below -80", dTermoChron, {{20.0, 0}, {-80.5, 0}}, 1},
      {"first one is never checked", dQuern4, {{-90.0, 0}, {-50.0, 1500}}, 0},
      {"thermochron has no moisture", dTermoChron, {{20.0, 0}, {20.0, 0}, {20.0, 0}}, 0},
      {"kvr4 with hum 0", dQuern4, {{20.0, 0}, {20.0, 0}, {20.0, 0}}, 2},
      {"dendrometer hum 9", dAD, {{20.0, 9}, {20.0, 9}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<TMereni> list;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      list.push_back(M(D(2024, 5, 17, 10, 15 * static_cast<int>(i)), c.values[i].first, c.values[i].second));
    TDatasetCheck check;
    check.DeviceType = c.kind;
    check.FindHoles(list);
    EXPECT_EQ(check.SuspList().size(), c.suspicious) << c.what;
  }

  // Only t2 jumps: a KVR4 sees it, a dendrometer looks at t1 only.
  std::vector<TMereni> list{M(D(2024, 5, 17, 10, 0)), M(D(2024, 5, 17, 10, 15))};
  list[1].t2 = 150;
  for (auto [kind, n] : {std::pair{dQuern4, 1u}, std::pair{dAD, 0u}}) {
    TDatasetCheck check;
    check.DeviceType = kind;
    check.FindHoles(list);
    EXPECT_EQ(check.SuspList().size(), n) << DeviceTypeName(kind);
  }
}

TEST(FindDuplicates, LessThanOneSecondApart) {
  struct Case {
    const char* what;
    std::vector<TDateTime> times;
    int dups;
  };
  const TDateTime t0 = D(2024, 5, 17, 10, 0);
  const Case cases[] = {
      {"0.5 s apart", {t0, D(2024, 5, 17, 10, 0, 0, 500), D(2024, 5, 17, 10, 15)}, 1},
      {"1.0 s apart", {t0, D(2024, 5, 17, 10, 0, 1), D(2024, 5, 17, 10, 15)}, 0},
      {"1.0 s as a day fraction", {t0, t0 + 1.0 / 86400, D(2024, 5, 17, 10, 15)}, 0},
      {"three equal times", {t0, t0, t0}, 2},
      {"out of order", {D(2024, 5, 17, 10, 15), t0, D(2024, 5, 17, 10, 15)}, 1},
  };
  for (const Case& c : cases) {
    std::vector<TMereni> list;
    for (TDateTime t : c.times) list.push_back(M(t));
    TDatasetCheck check;
    check.FindHoles(list);
    EXPECT_EQ(check.FindDuplicates(), c.dups) << c.what;
    check.Removeduplicity();
    EXPECT_EQ(check.WorkingTable().size(), c.times.size() - c.dups) << c.what;
  }
}

class DoAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          (std::string("quern_checks_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    check.DataFolder = dir;
    check.DataFile = "data_94000001_2024_05_17_0.csv";
    check.DeviceType = dQuern4;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static std::vector<std::string> Lines(const std::vector<TEvent>& events) {
    std::vector<std::string> out;
    for (const TEvent& e : events) out.push_back(FormatEvent(e));
    return out;
  }

  std::filesystem::path dir;
  TDatasetCheck check;
};

TEST_F(DoAnalysisTest, CleanSeriesPassesEveryCheck) {
  const std::vector<TMereni> list = Series(4);  // 10:00 .. 10:45
  check.LastFileEvent = list.back();
  const auto events = check.DoAnalysis(&list, D(2024, 5, 17, 10, 59, 59));
  EXPECT_EQ(Lines(events), (std::vector<std::string>{
                               "Last event;before 14 min.;passed",
                               "Last saved event;before 14 min.;passed",
                               "Between measures;15 min;passed",
                               "Missing data;0 holes in data;passed",
                               "Redundant data;0 duplicit events;passed",
                               "Suspect T or Hum;0 events;passed",
                           }));
  EXPECT_TRUE(check.SavedCopy().empty());
}

TEST_F(DoAnalysisTest, AgeChecksFailForDataDatedInTheFuture) {
  // The last measurement at 10:45; "now" moves around it.
  struct Case {
    TDateTime now;
    const char* last;
    const char* saved;
  };
  const Case cases[] = {
      {D(2024, 5, 17, 10, 59, 59), "Last event;before 14 min.;passed", "Last saved event;before 14 min.;passed"},
      {D(2024, 5, 17, 11, 0), "Last event;before 15 min.;failed", "Last saved event;before 15 min.;passed"},
      {D(2024, 5, 17, 10, 44, 30), "Last event;before 0 min.;passed", "Last saved event;before 0 min.;passed"},
      {D(2024, 5, 17, 10, 40), "Last event;in the future by 5 min.;failed",
       "Last saved event;in the future by 5 min.;failed"},
      {D(2024, 5, 16, 10, 45), "Last event;in the future by 1440 min.;failed",
       "Last saved event;in the future by 1440 min.;failed"},
  };
  const std::vector<TMereni> list = Series(4);
  check.LastFileEvent = list.back();
  for (const Case& c : cases) {
    const auto lines = Lines(check.DoAnalysis(&list, c.now));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.last);
    EXPECT_EQ(lines[1], c.saved);
  }
}

TEST_F(DoAnalysisTest, FaultySeriesFailsAndWritesTheDuplicateFreeCopy) {
  std::vector<TMereni> list = Series(3);
  list.push_back(M(D(2024, 5, 17, 10, 30, 0, 400), 20, 5));  // duplicate with a bad count
  list.push_back(M(D(2024, 5, 17, 11, 0)));                    // hole, then 20 minutes
  list.push_back(M(D(2024, 5, 17, 11, 20)));
  const auto events = check.DoAnalysis(&list, D(2024, 5, 17, 12, 50));  // no LastFileEvent
  const auto lines = Lines(events);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Last event;before 90 min.;failed");
  EXPECT_EQ(lines[1].substr(0, 24), "Last saved event;before ");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "failed");
  EXPECT_EQ(lines[2], "Between measures;20 min;failed");
  EXPECT_EQ(lines[3], "Missing data;2 holes in data;failed");
  EXPECT_EQ(lines[4], "Redundant data;1 duplicit events;failed");
  EXPECT_EQ(lines[5], "Redundant data;Remove duplicities: _data_94000001_2024_05_17_0.csv;passed");
  EXPECT_EQ(lines[6], "Suspect T or Hum;1 events;failed");
  ASSERT_EQ(check.SuspList().size(), 1u);
  EXPECT_EQ(check.SuspList()[0].hum, 5);

  const auto copy = dir / "_data_94000001_2024_05_17_0.csv";
  EXPECT_EQ(check.SavedCopy(), copy);
  std::ifstream in(copy, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "0;2024.05.17 10:00;0;20;20;20;1500;202;0;\r\n"
            "1;2024.05.17 10:15;0;20;20;20;1500;202;0;\r\n"
            "2;2024.05.17 10:30;0;20;20;20;1500;202;0;\r\n"
            "4;2024.05.17 11:00;0;20;20;20;1500;202;0;\r\n"
            "5;2024.05.17 11:20;0;20;20;20;1500;202;0;\r\n");
}

TEST_F(DoAnalysisTest, BreakSkipsTheAgeChecksAndRunsRepeatably) {
  check.WasBreak = true;
  std::vector<TMereni> list = Series(5);
  list[2].hum = 0;
  const auto first = Lines(check.DoAnalysis(&list, D(2030, 1, 1)));
  EXPECT_EQ(first.front(), "Between measures;15 min;passed");
  EXPECT_EQ(first.back(), "Suspect T or Hum;1 events;failed");
  EXPECT_EQ(Lines(check.DoAnalysis(&list, D(2030, 1, 1))), first);
}

TEST_F(DoAnalysisTest, CopyFailureIsReportedAsFailed) {
  check.DataFolder = dir / "missing" / "folder";
  std::filesystem::create_directories(dir / "missing");
  std::ofstream(dir / "missing" / "folder") << "a file where the folder should be";
  std::vector<TMereni> list = Series(3);
  list.push_back(list.back());
  const auto lines = Lines(check.DoAnalysis(&list, D(2024, 5, 17, 11, 0)));
  EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 6), "failed");
  EXPECT_TRUE(check.SavedCopy().empty());
}

TEST_F(DoAnalysisTest, RefusesMissingOrShortLists) {
  const std::vector<TMereni> two = Series(2);
  struct Case {
    const std::vector<TMereni>* list;
    const char* message;
  };
  for (const Case& c : {Case{nullptr, "TfBuild.DataList not set"}, Case{&two, "TfBuild.DoAnalysis data count <2"}}) {
    try {
      check.DoAnalysis(c.list, D(2024, 5, 17, 11, 0));
      ADD_FAILURE() << c.message;
    } catch (const EDatasetCheckError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(DoAnalysisTest, ProgressCanCancel) {
  const std::vector<TMereni> list = Series(10);
  std::size_t calls = 0;
  check.OnProgress = [&](std::size_t pos, std::size_t max) {
    EXPECT_EQ(max, 9u);
    ++calls;
    return pos < 4;
  };
  EXPECT_THROW(check.DoAnalysis(&list, D(2024, 5, 17, 13, 0)), EDatasetCheckError);
  EXPECT_EQ(calls, 5u);
}

}  // namespace
}  // namespace quern
