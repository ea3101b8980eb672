// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/data_file_reader.h"

#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/date_format.h"
#include "analysis/file_summary.h"
#include "analysis/viewer_line.h"
#include "calibration/calib.h"
#include "model/datetime.h"
#include "model/decimal.h"
#include "model/float_any_sep.h"
#include "model/format_datetime.h"
#include "reader_support.h"

namespace quern {
namespace {

using test::DefaultLines;

TEST(ParseViewerLine, FieldsAndDefaults) {
  struct Case {
    std::string line;
    double t1;
    std::int32_t hum, mvs;
    std::uint8_t er;
  };
  const Case cases[] = {
      {"0;2024.03.13 10:00;4;21.5;2;3;400;202;2", 21.5, 400, 202, 2},   // 9 fields: ErFlag read
      {"0;2024.03.13 10:00;4;21.5;2;3;400;202", 21.5, 400, 202, 0},     // 8 fields: ErFlag 0
      {"0,2024.03.13 10:00,4,\"x\",2,3,400,202,0", -100.0, 400, 202, 0},  // "," fields, bad number
      {"0;2024.03.13 10:00;4;21,5;2;3;abc;x;999", 21.5, 0, 0, 0},       // "," decimals, ErFlag out of range
  };
  for (const Case& c : cases) {
    TMereni m;
    ParseViewerLine(c.line, DefaultFormatSettings(), m);
    EXPECT_DOUBLE_EQ(m.t1, c.t1) << c.line;
    EXPECT_EQ(m.hum, c.hum) << c.line;
    EXPECT_EQ(m.mvs, c.mvs) << c.line;
    EXPECT_EQ(m.ErFlag, c.er) << c.line;
    EXPECT_EQ(m.gtm, 4) << c.line;
    EXPECT_DOUBLE_EQ(m.dateTime, EncodeDateTime(2024, 3, 13, 10, 0, 0, 0)) << c.line;
  }
}

TEST(ParseViewerLine, ReadsAsTheGeneralParsersDo) {
  // The reader has short cuts for the usual texts; they must give what the general
  // parsers give.
  TFormatSettings dmy = DefaultFormatSettings();
  dmy.ShortDateFormat = "dd.mm.yyyy";
  const std::pair<std::string, const TFormatSettings*> dates[] = {
      {"2024.03.13 10:00", &DefaultFormatSettings()},    {"2024.3.1 7:05:09", &DefaultFormatSettings()},
      {"2024.03.13  10:00 ", &DefaultFormatSettings()},  {"2024.03.13 10:00:00.500", &DefaultFormatSettings()},
      {"24.03.13 10:00", &DefaultFormatSettings()},      {"2024.02.30 10:00", &DefaultFormatSettings()},
      {"2024.03.13 24:00", &DefaultFormatSettings()},    {"13.03.2024 10:00:30", &dmy},
      {"2024.03.13", &DefaultFormatSettings()},          {"10:00", &DefaultFormatSettings()},
  };
  for (const auto& [text, fs] : dates) {
    TMereni m;
    ParseViewerLine("0;" + text + ";0;1;2;3;4;202;0", *fs, m);
    TDateTime expected = 0;
    if (!TryStrToDateTime(text, expected, *fs) || expected <= 3000) expected = 0;
    EXPECT_DOUBLE_EQ(m.dateTime, expected) << text;
  }
  const std::string numbers[] = {"21.5", "-0.0625", "1,25", "0", "-0", "12.", ".5", "+3", "1e2", "123456789012345.5",
                                 "0.1", "3.14159265358979", " 7", "1.2.3", "-", ""};
  for (const std::string& n : numbers) {
    TMereni m;
    ParseViewerLine("0;2024.03.13 10:00;0;" + n + ";0;0;" + n + ";0;0", DefaultFormatSettings(), m);
    double expected = 0;
    char sep = '.';
    if (!TryParseFloatAnySep(n, expected, sep)) expected = kNoTemperature;
    EXPECT_EQ(m.t1, expected) << n;
    std::int32_t hum = 0;
    if (!TryStrToInt(n, hum)) hum = 0;
    EXPECT_EQ(m.hum, hum) << n;
  }
}

TEST(ParseViewerLine, UnreadableDateLeavesTheLineUndated) {
  // The graph keeps the previous time; the line itself has no date.
  TMereni m;
  TDateTime own = -1;
  ParseViewerLine("0;2024.03.13 10:00;0;1;2;3;4;202;0", DefaultFormatSettings(), m, &own);
  EXPECT_DOUBLE_EQ(own, EncodeDateTime(2024, 3, 13, 10, 0, 0, 0));
  for (const char* line : {"1;garbage;0;1;2;3;4;202;0", "1;10:15;0;1;2;3;4;202;0"}) {
    ParseViewerLine(line, DefaultFormatSettings(), m, &own);
    EXPECT_DOUBLE_EQ(m.dateTime, EncodeDateTime(2024, 3, 13, 10, 0, 0, 0)) << line;
    EXPECT_EQ(own, 0.0) << line;
    EXPECT_FALSE(HasDate(m)) << line;
  }
  EXPECT_EQ(ParseViewerLine("x", DefaultFormatSettings(), m), 1u);
}

class LoadDataFileTest : public test::ReaderDir {
 protected:
  Tdmd dmd{dir};
};

TEST_F(LoadDataFileTest, ConvertInTheDefaultFormatGivesTheSameLines) {
  const auto lines = DefaultLines(300);
  const auto file = WriteLines("data_94000017_x.csv", lines);
  TLoadOptions o;
  o.convert = true;
  const TLoadResult r = LoadDataFile(file, dmd, o);
  EXPECT_EQ(r.serial, "94000017");
  EXPECT_EQ(r.deviceType, dQuern4);
  EXPECT_EQ(r.read, 300u);
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_EQ(r.converted, dir / "conv_data_94000017_x.csv");
  EXPECT_EQ(ReadLines(r.converted), lines);
  EXPECT_EQ(dmd.kmMereni.RecordCount(), 300u);
  EXPECT_EQ(r.minTick, 400);
  EXPECT_EQ(r.maxTick, 406);
}

TEST_F(LoadDataFileTest, ReadingACommaFileDoesNotChangeTheSeparatorWritten) {
  SetDecimalSeparator('.');
  const auto comma = WriteLines("data_1.csv", {"0;2024.03.13 10:00;0;21,5;2,25;3;400;202;0;",
                                               "1;2024.03.13 10:15;0;21,75;2,5;3;401;202;0;"});
  TLoadOptions o;
  o.convert = true;
  const TLoadResult r = LoadDataFile(comma, dmd, o);
  EXPECT_EQ(ReadLines(r.converted),
            (std::vector<std::string>{"0;2024.03.13 10:00;0;21.5;2.25;3;400;202;0;", "1;2024.03.13 10:15;0;21.75;2.5;3;401;202;0;"}));
  EXPECT_EQ(DecimalSeparator(), '.');
  // A later file is written with "." too.
  const auto dot = WriteLines("data_2.csv", {"0;2024.03.13 10:00;0;1.5;2;3;400;202;0;", "1;2024.03.13 10:15;0;1.5;2;3;400;202;0;"});
  EXPECT_EQ(ReadLines(LoadDataFile(dot, dmd, o).converted)[0], "0;2024.03.13 10:00;0;1.5;2;3;400;202;0;");
}

TEST_F(LoadDataFileTest, RangeLimitsOnlyTheRowsShown) {
  // 59 seconds before "from" is in range, one minute before is not.
  const auto file = WriteLines("data_1.csv", {"0;2024.03.13 09:59:00;0;1;2;3;4;202;0;", "1;2024.03.13 09:59:01;0;1;2;3;4;202;0;",
                                              "2;2024.03.14 23:59:00;0;1;2;3;4;202;0;", "3;2024.03.16 00:00:00;0;1;2;3;4;202;0;"});
  std::vector<TDateTime> shown;
  TLoadOptions o;
  o.from = EncodeDateTime(2024, 3, 13, 10, 0, 0, 0);
  o.to = EncodeDate(2024, 3, 14);
  o.onInRange = [&](const TMereni& m) {
    shown.push_back(m.dateTime);
    EXPECT_EQ(m.DeviceType, dQuern4);  // the file's kind, which the averages need
  };
  const TLoadResult r = LoadDataFile(file, dmd, o);
  EXPECT_EQ(r.read, 4u);
  EXPECT_EQ(dmd.kmMereni.RecordCount(), 4u);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_DOUBLE_EQ(shown[0], EncodeDateTime(2024, 3, 13, 9, 59, 1, 0));
}

// A file of several pieces is read side by side; what the window gets must be what a
// reading line by line gives, in the same order: the lines that carry no date of their
// own keep the one before, also across the ends of the pieces.
TEST_F(LoadDataFileTest, ALargeFileGivesWhatReadingLineByLineGives) {
  std::vector<std::string> lines = DefaultLines(150000);
  for (std::size_t i = 1; i < lines.size(); i += 997) {
    switch (i % 5) {
      case 0: lines[i] = std::to_string(i) + ";10:00;4;1;2;3;5;202;0;"; break;   // a time alone
      case 1: lines[i] = "short;line"; break;                                      // skipped
      case 2: lines[i].clear(); break;                                             // blank
      case 3: lines[i] = std::to_string(i) + ";2024.03.13 10:00;4;21,5;x;-0;7;202;3"; break;
      default: lines[i] = std::to_string(i) + ";no date;4;1;2;3;5;202;0;"; break;  // undated
    }
  }
  const auto file = WriteLines("data_94000017_x.csv", lines);
  struct TSeen {
    TDateTime dateTime;
    double t1, t2, t3;
    std::int32_t idx, gtm, hum;
    std::uint8_t er;
    bool operator==(const TSeen& o) const {
      const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      return bits(dateTime) == bits(o.dateTime) && bits(t1) == bits(o.t1) && bits(t2) == bits(o.t2) &&
             bits(t3) == bits(o.t3) && idx == o.idx && gtm == o.gtm && hum == o.hum && er == o.er;
    }
  };
  const auto seen = [](const TMereni& m) { return TSeen{m.dateTime, m.t1, m.t2, m.t3, m.idx, m.gtm, m.hum, m.ErFlag}; };
  std::vector<TSeen> expected;
  TMereni m;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (ParseViewerLine(lines[i], DefaultFormatSettings(), m) < kViewerLineFields) {
      ++skipped;
      continue;
    }
    m.idx = static_cast<std::int32_t>(i);
    expected.push_back(seen(m));
  }
  std::vector<TSeen> got;
  TLoadOptions o;
  o.fillTable = false;
  o.onInRange = [&](const TMereni& line) { got.push_back(seen(line)); };
  const TLoadResult r = LoadDataFile(file, dmd, o);
  EXPECT_EQ(r.lines, lines.size());
  EXPECT_EQ(r.skipped, skipped);
  EXPECT_EQ(r.read, expected.size());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == expected[i]) << "measurement " << i;
}

TEST_F(LoadDataFileTest, BadFilesAreReadWithoutInventingLines) {
  struct Case {
    std::string bytes;
    std::size_t read, skipped;
    bool noSeparator = false;  // the first date has no separator: the load stops with that
  };
  const Case cases[] = {
      {"", 0, 0},
      {"0;2024.03.13 10:00;0;1;2;3;4;202;0;\r\n", 0, 0},  // one line: nothing is shown
      {"0;2024.03.13 10:00;0;1;2;3;4;202;0;\r\n\r\n1;2024.03.13;0\r\n2;2024.03.13 10:30;0;1;2;3;4;202;0;\r\n", 2, 2},
      {std::string("\x00\xff;\x01\r\n\x7f;2024.03.13\r\n", 20), 0, 0, true},
  };
  for (const Case& c : cases) {
    test::ReaderDir::WriteLines("data_x.csv", {});
    std::ofstream(dir / "data_x.csv", std::ios::binary) << c.bytes;
    TLoadOptions o;
    o.convert = true;
    TLoadResult r;
    if (c.noSeparator) {
      EXPECT_THROW(LoadDataFile(dir / "data_x.csv", dmd, o), EDateFormatError);
      continue;
    }
    r = LoadDataFile(dir / "data_x.csv", dmd, o);
    EXPECT_EQ(r.read, c.read) << c.bytes;
    EXPECT_EQ(r.skipped, c.skipped) << c.bytes;
    EXPECT_EQ(r.serial, "0");
  }
  EXPECT_THROW(LoadDataFile(dir / "missing.csv", dmd, {}), std::exception);
}

// A download that could not date its first measurements left blank lines before the
// data: they are no data, and the file reads as it would without them.
TEST_F(LoadDataFileTest, BlankLinesBeforeTheDataAreSkipped) {
  std::vector<std::string> lines(96, "");
  lines.push_back("  ");
  const auto data = DefaultLines(200, 203);
  lines.insert(lines.end(), data.begin(), data.end());
  const auto file = WriteLines("data_93000017_x.csv", lines);
  const TLoadResult r = LoadDataFile(file, dmd, {});
  EXPECT_EQ(r.read, 200u);
  EXPECT_EQ(r.skipped, 97u);
  EXPECT_EQ(r.deviceType, dVarnek);
  EXPECT_EQ(r.format.ShortDateFormat, "yyyy.mm.dd");
  const TFileSummary s = ReadFileSummary(file, DefaultFormatSettings());
  EXPECT_TRUE(s.formatDetected);
  EXPECT_DOUBLE_EQ(s.node.dataFrom, EncodeDateTime(2024, 3, 13, 0, 0, 0, 0));
  EXPECT_EQ(s.node.devId, 3);
}

TEST_F(LoadDataFileTest, ConvertedDatesAreNeverInvented) {
  // A date that cannot be read gives an empty line (not the previous line's time); a
  // date outside 2001..2099 keeps its line; both are counted; two-digit years are read
  // by a guess, which is said.
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> converted;
    std::size_t undated, firstUndated, outOfRange;
    bool guess;
  };
  const Case cases[] = {
      {{"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "1;garbage;0;1;2;3;401;202;0;", "2;2024.03.13 10:30;0;1;2;3;402;202;0;",
        "3;;0;1;2;3;403;202;0;"},
       {"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "", "2;2024.03.13 10:30;0;1;2;3;402;202;0;", ""},
       2, 2, 0, false},
      {{"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "1;2000.01.01 00:15;0;1;2;3;401;202;0;",
        "2;1905.01.01 00:30;0;1;2;3;402;202;0;", "3;2100.01.01 00:45;0;1;2;3;403;202;0;"},
       {"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "1;2000.01.01 00:15;0;1;2;3;401;202;0;",
        "2;1905.01.01 00:30;0;1;2;3;402;202;0;", "3;2100.01.01 00:45;0;1;2;3;403;202;0;"},
       0, 0, 3, false},
      {{"0;01.03.21 10:00;0;1;2;3;400;202;0;", "1;01.03.21 10:15;0;1;2;3;401;202;0;"},
       {"0;2021.01.03 10:00;0;1;2;3;400;202;0;", "1;2021.01.03 10:15;0;1;2;3;401;202;0;"},
       0, 0, 0, true},
  };
  for (const Case& c : cases) {
    const auto file = WriteLines("data_94000001_d.csv", c.lines);
    TLoadOptions o;
    o.convert = true;
    const TLoadResult r = LoadDataFile(file, dmd, o);
    SCOPED_TRACE(c.lines[1]);
    EXPECT_EQ(ReadLines(r.converted), c.converted);
    EXPECT_EQ(r.undated, c.undated);
    EXPECT_EQ(r.firstUndated, c.firstUndated);
    EXPECT_EQ(r.outOfRange, c.outOfRange);
    EXPECT_EQ(r.dateGuess.empty(), !c.guess) << r.dateGuess;
  }
}

TEST(TwoDigitYearNote, SaysHowTheDateWasReadAndThatItIsAGuess) {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DateSeparator = '.';
  fs.ShortDateFormat = "dd.mm.yyyy";
  EXPECT_EQ(TwoDigitYearNote("01.03.21 10:00", fs),
            "two-digit years: dates read as dd.mm.yy with a guessed century (\"01.03.21\" as 2021-03-01)");
  EXPECT_EQ(TwoDigitYearNote("01.03.2021 10:00", fs), "");
  EXPECT_EQ(TwoDigitYearNote("garbage", fs), "");
}

TEST_F(LoadDataFileTest, CalibratedConversionCarriesTheWaterContent) {
  const auto file = WriteLines("data_1.csv", {"0;2024.03.13 10:00;0;21;20;19;2000;202;0;", "1;2024.03.13 10:15;0;21;20;19;2500;202;0;"});
  TCalib calib;
  TLoadOptions o;
  o.convert = true;
  o.calib = &calib;
  const auto out = ReadLines(LoadDataFile(file, dmd, o).converted);
  ASSERT_EQ(out.size(), 2u);
  // idx;date;gtm;t1;t2;t3;hum;vol %;mvs;
  EXPECT_EQ(out[0].substr(0, 35), "0;2024.03.13 10:00;0;21;20;19;2000;");
  TMereni m;
  m.hum = 2000;
  m.t1 = 21;
  m.t2 = 20;
  m.t3 = 19;
  calib.conv_mereni(m);
  EXPECT_EQ(out[0].substr(35), FormatFixed(m.v_full * 100, 1, '.') + ";202;");
  // With the shifted zero the line carries that volume instead.
  calib.zero = 0.05;
  o.zeroShift = true;
  const auto shifted = ReadLines(LoadDataFile(file, dmd, o).converted);
  calib.conv_mereni(m);
  ASSERT_NE(m.v_full, m.v_full_plus);
  EXPECT_EQ(shifted[0].substr(35), FormatFixed(m.v_full_plus * 100, 1, '.') + ";202;");
}

}  // namespace
}  // namespace quern
