// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/command_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_support.h"

namespace quern {
namespace {

TEST(SerialOfPollLine, DigitsAfterTheFirstMarker) {
  struct Case {
    std::string_view line, serial;
  };
  const Case cases[] = {
      {">> #@#=94000017", "94000017"},
      {">> #@#=94000017,#@#=94000017,#@#=94000017", "94000017"},
      {">> #@#=93000005\r", "93000005"},
      {">> #@#=abc", ""},
      {">> #@#=", ""},
      {">> #@#=99999999999999", ""},  // does not fit a serial
  };
  for (const Case& c : cases) EXPECT_EQ(SerialOfPollLine(c.line), c.serial) << c.line;
}

class RebuildTest : public test::ReaderDir {
 protected:
  void SetUp() override {
    ReaderDir::SetUp();
    dmd.SetSaveFolder(dir.string());
  }
  Tdmd dmd{std::filesystem::temp_directory_path()};
  TSchrott sch;
};

TEST_F(RebuildTest, OneDataFilePerSerialWithEveryMeasurement) {
  TCommandFileLoader loader(dmd, sch);
  const TRebuildResult r = loader.LoadCommandFile(std::filesystem::path(QUERN_TEST_DATA) / "analysis/command_two.csv");
  ASSERT_EQ(r.saved.size(), 2u);
  EXPECT_EQ(r.saved[0].serial, "94000017");
  EXPECT_EQ(r.saved[1].serial, "93000005");
  EXPECT_EQ(r.saved[0].path.filename().string().substr(0, 14), "data_94000017_");
  // The "E" closing record is a measurement; the "D" one moves the date on and adds none.
  EXPECT_EQ(ReadLines(r.saved[0].path), (std::vector<std::string>{
                                            "0;2024.05.17 12:00;8;25;24.75;24.5;400;202;0;",
                                            "1;2024.05.17 12:15;8;25;24.75;24.5;400;202;0;",
                                            "2;2024.05.17 12:30;8;25;24.75;24.5;400;202;0;",
                                            "3;2024.05.17 12:45;8;25;24.75;24.5;400;202;0;",
                                            "4;2024.05.18 00:00;8;25;24.75;24.5;400;202;0;",
                                        }));
  // A KVR3 keeps its status digit; a record before the new logger's first date record
  // has no date (the previous logger's date does not carry over) and gives no line; the
  // numbering starts again with the new logger.
  EXPECT_EQ(ReadLines(r.saved[1].path), (std::vector<std::string>{
                                            "",
                                            "1;2024.06.01 08:15;8;25;24.75;24.5;400;5;0;",
                                        }));
  EXPECT_EQ(r.measurements, 7u);
  EXPECT_EQ(r.skippedLines, 2u);  // the poll without a serial and the truncated reply
  EXPECT_EQ(r.errors.size(), 2u);
}

TEST_F(RebuildTest, HoldsWhatTheDownloadCommitted) {
  // The serial from the header; a capacity pass, then the download; a block read again
  // after a pointer slip; a zero record.
  const auto log = WriteLines("command_c.csv", {
                                                   ">> !SPACE",
                                                   "<<@KVR3 ^1F%01.40&52#94000021*0",
                                                   ">> B",
                                                   ">> D",
                                                   "<<@DD2024051700000078@D120019019018C1882@E=$000010;E;12:15;190;190;18C;188;3",
                                                   ">> B",
                                                   ">> D",
                                                   "<<@DD2024051700000078@D120019019018C1882@D121519019018C1883@E=$000018;E;12:30;190;190;18C;188;4",
                                                   ">> D",
                                                   "<<@D123019019018C1884@D124519019018C1885@E=$000028;X",
                                                   ">> D",
                                                   "<<@D00000000000000000@D130019019018C1886@E=$000040;X",
                                               });
  TCommandFileLoader loader(dmd, sch);
  const TRebuildResult r = loader.LoadCommandFile(log);
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(r.saved[0].serial, "94000021");
  // The header names a KVR3: its status digits stay.
  EXPECT_EQ(ReadLines(r.saved[0].path), (std::vector<std::string>{
                                            "0;2024.05.17 12:00;8;25;24.75;24.5;400;2;0;",
                                            "1;2024.05.17 12:15;8;25;24.75;24.5;400;3;0;",
                                            "2;2024.05.17 12:30;8;25;24.75;24.5;400;4;0;",
                                            "3;2024.05.17 12:45;8;25;24.75;24.5;400;5;0;",
                                            "5;2024.05.17 13:00;8;25;24.75;24.5;400;6;0;",
                                        }));
  EXPECT_EQ(r.superseded, 3u);
}

TEST_F(RebuildTest, EachLogStartsWithoutADate) {
  // The second log's record comes before any date record of its own.
  const auto first = WriteLines("command_a.csv", {">> #@#=94000001", ">> D", "<<@DD2024051700000078@D120019019018C1882@E=$000010;X"});
  const auto second = WriteLines("command_b.csv", {">> #@#=94000001", ">> D", "<<@D120019019018C1882@E=$000008;X"});
  TCommandFileLoader loader(dmd, sch);
  EXPECT_EQ(loader.LoadCommandFile(first).saved.size(), 1u);
  const TRebuildResult r = loader.LoadCommandFile(second);
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(ReadLines(r.saved[0].path), std::vector<std::string>{""});
}

TEST_F(RebuildTest, DatesOutsideTheYearRangeAreKeptAndCounted) {
  const auto log = WriteLines("command_r.csv", {">> #@#=94000001", ">> D",
                                                "<<@DD2100010100000078@D120019019018C1882@DD2024051700000078"
                                                "@D121519019018C1882@E=$000020;X"});
  TCommandFileLoader loader(dmd, sch);
  const TRebuildResult r = loader.LoadCommandFile(log);
  ASSERT_EQ(r.saved.size(), 1u);
  EXPECT_EQ(ReadLines(r.saved[0].path), (std::vector<std::string>{
                                            "0;2100.01.01 12:00;8;25;24.75;24.5;400;202;0;",
                                            "1;2024.05.17 12:15;8;25;24.75;24.5;400;202;0;",
                                        }));
  EXPECT_EQ(r.saved[0].outOfRange, 1u);
}

TEST_F(RebuildTest, OddLogs) {
  struct Case {
    std::vector<std::string> log;
    std::size_t files;
  };
  const Case cases[] = {
      {{}, 0},
      {{">> P", "<<@P=$000000"}, 0},
      {{">> #@#=94000001", ">> D"}, 0},  // a read without its reply
      {{"\x01\x02\xff garbage", ">> #@#=94000001", ">> D", "<<\x7f\x80@D@D@D"}, 0},
      // a reply before any serial poll is not dropped
      {{">> D", "<<@DD2024051700000078@D120019019018C1882@E=$000010;X"}, 1},
  };
  for (const Case& c : cases) {
    TCommandFileLoader loader(dmd, sch);
    const TRebuildResult r = loader.LoadCommandFile(WriteLines("command_x.csv", c.log));
    EXPECT_EQ(r.saved.size(), c.files) << (c.log.empty() ? "" : c.log.back());
  }
  TCommandFileLoader loader(dmd, sch);
  EXPECT_THROW(loader.LoadCommandFile(dir / "missing.csv"), std::exception);
}

}  // namespace
}  // namespace quern
