// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/memory_download.h"
#include "tests/engine/download_support.h"

namespace quern::test {
namespace {

// Two days at 30 minutes: a date record at each midnight, 48 measurements a day.
std::vector<Slot> TwoDays() {
  std::vector<Slot> m;
  for (int day = 1; day <= 2; ++day) {
    m.push_back(DateSlot(2025, 6, day));
    for (int i = 0; i < 48; ++i) m.push_back(MeasSlot(i / 2, (i % 2) * 30, 100 + day * 100 + i));
  }
  return m;
}

struct Key {
  int day, hh, mm, hum;
  auto operator<=>(const Key&) const = default;
};
std::vector<Key> Keys(const std::vector<TMereni>& records) {
  std::vector<Key> out;
  for (const TMereni& m : records) out.push_back({m.day, m.hh, m.mm, m.hum});
  return out;
}

class DownloadTest : public TempHome {
 protected:
  std::vector<Key> Run(FakeThr& thr) {
    TMemoryDownload dl(thr);
    TCapRec cap;
    dl.Download(false, 0, cap);
    return Keys(thr.committed);
  }
  std::vector<Key> Clean() {
    FakeThr thr(home / "clean");
    thr.logger.memory = TwoDays();
    return Run(thr);
  }
  static std::size_t DataLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
};

TEST_F(DownloadTest, CleanMemoryIsCommittedCompleteWithBookmarkAtTheEnd) {
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  thr.logger.bookmark = 0x40;
  const auto keys = Run(thr);
  ASSERT_EQ(keys.size(), 96u);
  EXPECT_EQ(keys.front(), (Key{1, 0, 0, 200}));
  EXPECT_EQ(keys.back(), (Key{2, 23, 30, 347}));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(thr.logger.bookmark, thr.logger.End());
  EXPECT_EQ(thr.State().fInfo.iCount, 98u);  // measurements and date records
  EXPECT_EQ(DataLines(thr.State().DataFile), 96u);
  EXPECT_TRUE(thr.pending.empty());
}

// Faults the block check must mend: each gives exactly the clean download.
TEST_F(DownloadTest, TransportFaultsGiveTheCleanResult) {
  const auto clean = Clean();
  struct Case {
    const char* name;
    std::set<int> slip, timeOut, broken;
    bool slipAlways = false;
  };
  const Case cases[] = {
      {"pointer slips after every read", {}, {}, {}, true},
      {"pointer slip", {1}, {}, {}},
      {"slip in the block that holds a date record", {2, 3}, {}, {}},
      {"time-out", {}, {2}, {}},
      {"time-out after a committed block", {}, {1, 4}, {}},
      {"damaged reply", {}, {}, {3}},
      {"four rejections in a row", {}, {}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeThr thr(home / c.name);
    thr.logger.memory = TwoDays();
    thr.logger.slipAt = c.slip;
    thr.logger.timeOutAt = c.timeOut;
    thr.logger.brokenAt = c.broken;
    thr.logger.slipAlways = c.slipAlways;
    EXPECT_EQ(Run(thr), clean);
    EXPECT_EQ(thr.logger.bookmark, thr.logger.End());
    EXPECT_FALSE(thr.HasReport(tSuperBlockError));
  }
}

TEST_F(DownloadTest, FiveRejectionsOfOneBlockEndTheDownload) {
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  for (int i = 0; i < 100; ++i) thr.logger.brokenAt.insert(i);
  const auto keys = Run(thr);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(thr.HasMessage("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!"));
  EXPECT_TRUE(thr.HasReport(tSuperBlockError));
  EXPECT_EQ(thr.logger.bookmark, 0u);  // an incomplete download sets no bookmark
}

TEST_F(DownloadTest, LoggerThatStopsAnsweringEndsTheDownloadWithWhatWasCommitted) {
  const auto clean = Clean();
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  for (int i = 3; i < 1000; ++i) thr.logger.timeOutAt.insert(i);
  const auto keys = Run(thr);
  ASSERT_FALSE(keys.empty());
  EXPECT_LT(keys.size(), clean.size());
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), clean.begin()));
  EXPECT_LE(thr.logger.reads, 3 + kMaxReadTimeOuts);
  EXPECT_EQ(thr.logger.bookmark, 0u);
  EXPECT_EQ(DataLines(thr.State().DataFile), keys.size());
}

TEST_F(DownloadTest, EModeCommitsEveryRecord) {
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  thr.Settings().EMode = true;
  thr.logger.slipAt = {10};
  const auto keys = Run(thr);
  EXPECT_EQ(keys, Clean());
  EXPECT_EQ(DataLines(thr.State().DataFile), 96u);
}

TEST_F(DownloadTest, DatesOutsideTheYearRangeKeepTheirMeasurements) {
  // A clock set to 2100 by mistake: its measurements are written with their dates, and
  // the user is told how many there are. Only records before any date have none.
  FakeThr thr(home);
  thr.logger.memory = {MeasSlot(1, 0, 400), DateSlot(2100, 1, 1), MeasSlot(1, 0, 500), MeasSlot(2, 0, 501),
                       DateSlot(2025, 6, 1), MeasSlot(3, 0, 600)};
  TMemoryDownload dl(thr);
  TCapRec cap;
  dl.Download(false, 0, cap);
  const std::vector<std::string> lines = thr.Dmd().DataLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "1;2100.01.01 01:00;4;25;25.0625;25.125;500;202;0;");
  EXPECT_EQ(lines[2], "2;2100.01.01 02:00;4;25;25.0625;25.125;501;202;0;");
  EXPECT_EQ(lines[3], "3;2025.06.01 03:00;4;25;25.0625;25.125;600;202;0;");
  EXPECT_TRUE(thr.HasMessage("2 lines carry a date outside 2001-2099"));
}

TEST_F(DownloadTest, EachLoggerStartsFromItsOwnState) {
  // A KVR4 read first, then a logger whose first records come before its first date
  // record, read by either download: nothing of the first logger carries over (date,
  // previous record, numbering, a date search's start).
  for (const bool nbiot : {false, true}) {
    SCOPED_TRACE(nbiot);
    FakeThr thr(home / (nbiot ? "nbiot" : "kvr4"));
    thr.logger.memory = TwoDays();
    thr.Settings().ReadFromDate = true;
    thr.Settings().ReadFromBookMark = false;
    TMemoryDownload dl(thr);
    dl.Download(false, 0, thr.State().fCapRec);
    ASSERT_EQ(thr.committed.size(), 96u);
    ASSERT_TRUE(thr.State().fCapRec.Result);

    thr.committed.clear();
    thr.logger = FakeLogger{};
    thr.logger.memory = {MeasSlot(23, 0, 700), DateSlot(2025, 7, 1), MeasSlot(0, 0, 701), MeasSlot(0, 30, 702)};
    thr.State().fInfo.serial = nbiot ? "97012345" : "94012346";
    if (nbiot) dl.Download97(0, thr.State().fCapRec);
    else dl.Download(false, 0, thr.State().fCapRec);
    ASSERT_EQ(thr.committed.size(), 3u);
    EXPECT_EQ(thr.committed[0].idx, 0);
    EXPECT_EQ(thr.committed[0].year, 0);  // before its first date record: no date
    EXPECT_EQ(thr.committed[1].day, 1);
    EXPECT_EQ(thr.committed[1].month, 7);
    EXPECT_EQ(thr.committed[1].timeDelta, 0.0);  // not measured from the first logger's last record
    const std::vector<std::string> lines = thr.Dmd().DataLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].substr(0, 19), "1;2025.07.01 00:00;");
  }
}

TEST_F(DownloadTest, ReadingTheLastBlockAgainKeepsWhatWasCommitted) {
  // The window missed the last block's commit (tLastBlockError): the thread reads from
  // that block again into the same store, which then holds every record once, numbered
  // on.
  for (const bool eMode : {false, true}) {
    SCOPED_TRACE(eMode);
    FakeThr probe(home / (eMode ? "probeE" : "probeD"));
    probe.logger.memory = TwoDays();
    probe.Settings().EMode = eMode;
    const auto clean = Run(probe);
    const int blocks = probe.State().fBlockId.load();
    ASSERT_GT(blocks, 1);

    FakeThr thr(home / (eMode ? "E" : "D"));
    thr.logger.memory = TwoDays();
    thr.Settings().EMode = eMode;
    thr.dropCommitsFrom = blocks - 1;
    TMemoryDownload dl(thr);
    dl.Download(false, 0, thr.State().fCapRec);
    ASSERT_LT(thr.committed.size(), clean.size());
    thr.dropCommitsFrom = -1;
    dl.Resume(thr.State().fLastBlockAddr.load(), thr.State().fCapRec);
    EXPECT_EQ(Keys(thr.committed), clean);
    const std::vector<std::string> lines = thr.Dmd().DataLines();
    ASSERT_EQ(lines.size(), clean.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, lines[i].find(';')), std::to_string(i));
    EXPECT_EQ(DataLines(thr.State().DataFile), clean.size());
  }
}

TEST_F(DownloadTest, BookmarkWithFlagStartsThereEvenWhenNotAsked) {
  struct Case {
    std::uint32_t bookmark;
    std::size_t records;
  };
  // Record 49 is the second date record: from there the second day only.
  const Case cases[] = {{0x800000 | 49 * 8, 48}, {49 * 8, 96}, {0x800000 | (49 * 8 + 3), 96}, {0x800000 | 0x3000, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bookmark);
    FakeThr thr(home / std::to_string(c.bookmark));
    thr.logger.memory = TwoDays();
    thr.logger.bookmark = c.bookmark;
    EXPECT_EQ(Run(thr).size(), c.records);
  }
}

// A read that starts between two date records takes its date from the one before; with
// none before it, the measurements are kept undated and the download is not whole.
TEST_F(DownloadTest, BookmarkBetweenDateRecordsDatesEveryMeasurement) {
  struct Case {
    const char* name;
    std::uint32_t bookmark;
    bool eMode;
    std::set<int> slipAt;
    bool withoutFirstDate;
    std::size_t records;
    int firstDay, firstHour;
    std::int32_t undated;
  };
  // Record 49 is the second date record; 60 is 05:00 of day 2, 10 is 04:30 of day 1.
  const Case cases[] = {
      {"raw", 60 * 8, false, {}, false, 38, 2, 5, 0},
      {"decoded", 60 * 8, true, {}, false, 38, 2, 5, 0},
      {"slip while reading back", 60 * 8, false, {0, 1}, false, 38, 2, 5, 0},
      {"first day", 10 * 8, false, {}, false, 87, 1, 4, 0},
      {"at a date record", 49 * 8, false, {}, false, 48, 2, 0, 0},
      {"no date record before", 10 * 8, false, {}, true, 87, 0, 4, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeThr thr(home / c.name);
    thr.logger.memory = TwoDays();
    if (c.withoutFirstDate) thr.logger.memory[0] = MeasSlot(0, 0, 99);
    thr.logger.bookmark = c.bookmark;
    thr.logger.slipAt = c.slipAt;
    thr.Settings().ReadFromBookMark = true;
    thr.Settings().EMode = c.eMode;
    TMemoryDownload dl(thr);
    TCapRec cap;
    dl.Download(false, 0, cap);
    const auto keys = Keys(thr.committed);
    ASSERT_EQ(keys.size(), c.records);
    EXPECT_EQ(keys.front().day, c.firstDay);
    EXPECT_EQ(keys.front().hh, c.firstHour);
    EXPECT_EQ(keys.back(), (Key{2, 23, 30, 347}));
    EXPECT_EQ(dl.Undated(), c.undated);
    EXPECT_EQ(dl.ReachedEnd(), c.undated == 0);
    EXPECT_EQ(thr.logger.bookmark, c.undated == 0 ? thr.logger.End() : c.bookmark);
    EXPECT_EQ(thr.HasMessage("have no date"), c.undated > 0);
    // Nothing before the start is stored, and the numbering starts there.
    EXPECT_EQ(thr.committed.front().idx, 0);
    EXPECT_EQ(DataLines(thr.State().DataFile), c.records);
  }
}

TEST_F(DownloadTest, ZeroRecordIsLoggedAndTheRestKept) {
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  thr.logger.memory[20] = ZeroSlot();
  auto clean = Clean();
  clean.erase(clean.begin() + 19);  // the measurement that read as zeros
  EXPECT_EQ(Run(thr), clean);
  const auto binary = thr.Dmd().BinaryLines();
  ASSERT_FALSE(binary.empty());
  EXPECT_NE(binary.back().find("<-SST FAST ERRROR"), std::string::npos);
  EXPECT_TRUE(thr.HasReport(tSStFastError));
}

TEST_F(DownloadTest, ErasedGapIsReadThrough) {
  for (const bool jump : {false, true}) {
    SCOPED_TRACE(jump);
    FakeThr thr(home / (jump ? "jump" : "walk"));
    thr.logger.memory = TwoDays();
    thr.Settings().JumpOverFFFF = thr.Settings().CheckOverFlow = jump;
    auto clean = Clean();
    for (int i = 60; i < 70; ++i) thr.logger.memory[i] = ErasedSlot();
    clean.erase(clean.begin() + 58, clean.begin() + 68);
    EXPECT_EQ(Run(thr), clean);
  }
}

TEST_F(DownloadTest, FirstOnlyStopsAtTheFirstDatedRecord) {
  FakeThr thr(home);
  thr.logger.memory = TwoDays();
  thr.logger.perRead = 4;
  TMemoryDownload dl(thr);
  TCapRec cap;
  dl.Download(true, 0, cap);
  EXPECT_EQ(cap.iCount, 1);
  EXPECT_EQ(cap.LastAddress, thr.logger.End());
  EXPECT_GT(cap.FirstEvent, 0);
  EXPECT_LT(thr.logger.reads, 3);
}

TEST_F(DownloadTest, SeekToDateFindsTheDay) {
  FakeThr thr(home);
  thr.logger.memory.clear();
  for (int day = 1; day <= 20; ++day) {
    thr.logger.memory.push_back(DateSlot(2025, 5, day));
    for (int i = 0; i < 24; ++i) thr.logger.memory.push_back(MeasSlot(i, 0, 300 + i));
  }
  TMemoryDownload dl(thr);
  TCapRec found;
  dl.SeekToDate(found, EncodeDate(2025, 5, 15));
  EXPECT_TRUE(found.Result);
  EXPECT_EQ(found.Addr, 14u * 25 * 8);
}

TEST_F(DownloadTest, SeekToDateStepsOverAGapInASmartSeries) {
  // The day starts 5, 5, then 30 minutes apart: no smart interval to jump by, so the
  // search steps to the next date record instead of ending the thread.
  FakeThr thr(home);
  thr.logger.memory.clear();
  for (int day = 1; day <= 20; ++day) {
    thr.logger.memory.push_back(DateSlot(2025, 5, day));
    for (int minute : {0, 5, 10, 40}) thr.logger.memory.push_back(MeasSlot(0, minute, 300));
    for (int minute = 60; minute < 1440; minute += 20) thr.logger.memory.push_back(MeasSlot(minute / 60, minute % 60, 300));
  }
  const std::size_t perDay = thr.logger.memory.size() / 20;
  TMemoryDownload dl(thr);
  TCapRec found;
  ASSERT_NO_THROW(dl.SeekToDate(found, EncodeDate(2025, 5, 15)));
  EXPECT_TRUE(found.Result);
  EXPECT_EQ(found.Addr, 14u * perDay * 8);
  EXPECT_TRUE(thr.HasMessage("Expected smart dif 5,10 found:5,30"));
}

TEST(CapacityTest, BatteryAndDaysLeft) {
  TCapRec cap;
  cap.LastAddress = 0x100000;
  cap.FirstEvent = EncodeDate(2025, 1, 1);
  cap.LastEvent = EncodeDate(2025, 4, 1);
  const TDateTime now = EncodeDate(2025, 4, 1);
  EXPECT_EQ(BatteryEstimate(cap, now), 100 - 2 - 13);  // 3 months, 131072 records
  const TCapacityFigures f = CapacityFigures(cap, now);
  EXPECT_EQ(f.CapUsed, 25);
  EXPECT_EQ(f.APCDays, 90);
  EXPECT_NEAR(f.APCYears, 270.0 / 365, 0.01);
  cap.FirstEvent = 0;
  EXPECT_EQ(BatteryEstimate(cap, now), 0);
  cap.LastAddress = 0;
  EXPECT_EQ(CapacityFigures(cap, now).APCDays, 0);  // empty memory: no projection
}

}  // namespace
}  // namespace quern::test
