// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/date_format.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "reader_support.h"
#include "model/datetime.h"

namespace quern {
namespace {

std::vector<std::string> Lines(const std::vector<std::string>& dates, std::size_t total) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < total; ++i) out.push_back("0;" + dates[std::min(i / 96, dates.size() - 1)] + ";0;1;2;3;4;202;0;");
  return out;
}

std::vector<std::string_view> Views(const std::vector<std::string>& l) { return {l.begin(), l.end()}; }

TEST(DetectDateFormat, DayFoundFromValuesOrFromChange) {
  struct Case {
    std::vector<std::string> dates;  // one per day of 96 lines
    std::size_t lines;
    bool found;
    std::string shortDate;
  };
  const Case cases[] = {
      {{"13.03.2020 00:00"}, 2, true, "dd.mm.yyyy"},
      {{"2020/03/01 00:00", "2020/03/02 00:00"}, 98, true, "yyyy/mm/dd"},
      {{"2020/03/01 00:00", "2020/03/02 00:00"}, 97, false, ""},
      {{"03/01/2020 00:00"}, 50, false, ""},
      {{"01.03.21 10:00"}, 2, true, "mm.mm.dd"},  // a two-digit year above 12 is taken as the day
      {{"2024.03.13 10:00"}, 2, true, "yyyy.mm.dd"},
      {{"xx.03.2020 10:00"}, 2, false, ""},
  };
  for (const Case& c : cases) {
    const auto lines = Lines(c.dates, c.lines);
    TFormatSettings fs;
    EXPECT_EQ(DetectDateFormat(Views(lines), fs), c.found) << c.dates[0] << " " << c.lines;
    if (c.found) {
      EXPECT_EQ(fs.ShortDateFormat, c.shortDate) << c.dates[0];
      EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
    }
  }
}

TEST(DetectDateFormat, NoSeparatorFails) {
  const std::vector<std::string> lines = {"0;20200313;0", "1;20200313;0"};
  TFormatSettings fs;
  EXPECT_THROW(DetectDateFormat(Views(lines), fs), EDateFormatError);
}

TEST(DetectDateFormat, AmPmTimes) {
  const std::vector<std::string> lines = {"0;13/03/2020 10:00:00 PM;0", "1;13/03/2020 10:15:00 PM;0"};
  TFormatSettings fs;
  ASSERT_TRUE(DetectDateFormat(Views(lines), fs));
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss AMPM");
  EXPECT_EQ(fs.LongDateFormat, "dd/mm/yyyy hh:nn:ss AMPM");
}

TEST(GuessDateFormat, OrderFromTheYear) {
  struct Case {
    std::string text;
    std::string shortDate, longTime, longDate;
  };
  const Case cases[] = {
      {"2020/03/01 10:00", "yyyy/mm/dd", "hh:nn:ss", "yyyy/mm/dd hh:nn:ss"},
      {"03/01/2020 10:00", "mm/dd/yyyy", "hh:nn", "mm/dd/yyyy hh:nn"},
      {"03.01.2020 10:00:00 PM", "mm.dd.yyyy", "hh:nn:ss AMPM", "mm/dd/yyyy hh:nn:ss AMPM"},
      {"03/2020/01 10:00", "keep", "keep", "keep"},  // year in the middle: nothing else changes
      {"20200301", "keep", "keep", "keep"},
  };
  for (const Case& c : cases) {
    TFormatSettings fs;
    fs.ShortDateFormat = fs.LongTimeFormat = fs.LongDateFormat = "keep";
    GuessDateFormat(c.text, fs);
    EXPECT_EQ(fs.ShortDateFormat, c.shortDate) << c.text;
    EXPECT_EQ(fs.LongTimeFormat, c.longTime) << c.text;
    EXPECT_EQ(fs.LongDateFormat, c.longDate) << c.text;
  }
}

TEST(FindDayPosition, FirstChangingShortPart) {
  EXPECT_EQ(FindDayPosition("2020/03/01", "2020/03/02", '/'), 2);
  EXPECT_EQ(FindDayPosition("01/03/2020", "02/03/2020", '/'), 0);
  EXPECT_EQ(FindDayPosition("2020/03/01", "2020/03/01", '/'), -1);
  EXPECT_EQ(FindDayPosition("2020/03/01", "2021/03/01", '/'), -1);  // the year has 4 characters
  EXPECT_EQ(FindDayPosition("2020/x/01", "2020/03/02", '/'), -1);
}

TEST(SummariseLines, DetectionThenFallback) {
  // One day of month/day/year dates: detection finds nothing, the guess reads them.
  const std::vector<std::string> us = {"0;03/01/2020 10:00;0;1;2;3;4;201;0;", "1;03/01/2020 10:15;0;1;2;3;4;201;0;"};
  const TFileSummary s = SummariseLines(Views(us), DefaultFormatSettings());
  EXPECT_FALSE(s.formatDetected);
  EXPECT_EQ(s.format.ShortDateFormat, "mm/dd/yyyy");
  EXPECT_DOUBLE_EQ(s.node.dataFrom, EncodeDateTime(2020, 3, 1, 10, 0, 0, 0));
  EXPECT_DOUBLE_EQ(s.node.dataTo, EncodeDateTime(2020, 3, 1, 10, 15, 0, 0));
  EXPECT_EQ(s.node.devId, 1);
  EXPECT_EQ(s.node.count, 2);
}

// A date format whose times the reader cannot read back (files written with it could not
// be summarised, converted or plotted) is refused where the settings are read: a warning,
// and the default is used.
class DateFormatSetting : public test::ReaderDir {};

TEST_F(DateFormatSetting, OneThatDoesNotReadBackIsRefused) {
  struct Case {
    std::string format;
    bool kept;
  };
  const Case cases[] = {{"yyyy.mm.dd hh:nn", true},
                        {"dd.mm.yyyy hh:nn:ss", true},
                        {"yyyy-mm-dd hh:nn", false},
                        {"yyyy/mm/dd\"T\"hh:nn:ss", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const auto file = WriteLines("quern.ini", {"[OPTIONS]", "DATETIMEFORMAT=" + c.format, "DateTimeExperiment=" + c.format});
    config::TIniLoad ini(file, dir);
    RefuseUnreadableDateTimeFormats(ini);
    EXPECT_EQ(ini.DateTimeFormat, c.kept ? c.format : "yyyy.mm.dd hh:nn");
    EXPECT_EQ(ini.DateTimeFormatVarnek, c.kept ? c.format : "dd.mm.yyyy hh:nn:ss");
    ASSERT_EQ(ini.Warnings().size(), c.kept ? 0u : 2u);
    if (!c.kept) {
      EXPECT_NE(ini.Warnings()[0].find("OPTIONS/DATETIMEFORMAT: \"" + c.format + "\" cannot be read back"),
                std::string::npos)
          << ini.Warnings()[0];
    }
  }
}

}  // namespace
}  // namespace quern
