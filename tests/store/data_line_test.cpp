// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/data_line.h"

#include "model/decimal.h"
#include "model/format_datetime.h"

#include <gtest/gtest.h>

namespace quern {
namespace {

TMereni Measurement(int idx, int year, int month, int day, int hh, int mm, int ss, double t1, double t2, double t3,
                    int hum, int mvs) {
  TMereni m;
  m.idx = idx;
  m.year = static_cast<std::uint16_t>(year);
  m.month = static_cast<std::uint8_t>(month);
  m.day = static_cast<std::uint8_t>(day);
  m.hh = static_cast<std::uint8_t>(hh);
  m.mm = static_cast<std::uint8_t>(mm);
  m.ss = static_cast<std::uint8_t>(ss);
  m.gtm = 4;
  m.t1 = t1;
  m.t2 = t2;
  m.t3 = t3;
  m.hum = hum;
  m.mvs = mvs;
  return m;
}

struct KindCase {
  const char* kind;
  TMereni m;
  TLineFormat format;
  const char* expected;
};

const TLineFormat kNormal{"yyyy.mm.dd hh:nn", '.'};
const TLineFormat kVarnek{"dd.mm.yyyy hh:nn:ss", '.'};

class DataLineTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DataLineTest, LineOfEachDeviceKind) {
  KindCase c = GetParam();
  ASSERT_TRUE(CheckMereni(c.m));
  std::string line;
  AppendDataLine(line, c.m, false, c.format);
  EXPECT_EQ(line, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataLineTest,
    ::testing::Values(
        KindCase{"KVR4", Measurement(0, 2024, 5, 17, 12, 15, 0, 25.0, 24.75, 24.5, 1520, 202), kNormal,
                 "0;2024.05.17 12:15;4;25;24.75;24.5;1520;202;0;"},
        KindCase{"KVR3 status digit", Measurement(7, 2024, 1, 2, 3, 4, 0, -0.0625, -128, 127.9375, 4095, 3), kNormal,
                 "7;2024.01.02 03:04;4;-0.0625;-128;127.9375;4095;3;0;"},
        KindCase{"Varnek", Measurement(2, 2023, 12, 31, 23, 59, 58, -100, -100, -100, 65534, 203), kVarnek,
                 "2;31.12.2023 23:59:58;4;-100;-100;-100;65534;203;0;"},
        KindCase{"Thermochron", Measurement(3, 2024, 2, 29, 0, 0, 0, 21.5, -200, -200, 0, 204), kNormal,
                 "3;2024.02.29 00:00;4;21.5;-200;-200;0;204;0;"},
        KindCase{"dendrometer", Measurement(4, 2099, 6, 1, 10, 0, 0, 18.0625, -200, -200, 2345, 205), kNormal,
                 "4;2099.06.01 10:00;4;18.0625;-200;-200;2345;205;0;"},
        KindCase{"comma separator", Measurement(5, 2001, 1, 1, 0, 0, 0, 24.75, 0, -3.5, 1, 202), {"yyyy.mm.dd hh:nn", ','},
                 "5;2001.01.01 00:00;4;24,75;0;-3,5;1;202;0;"}),
    [](const auto& info) {
      std::string name = info.param.kind;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(DataLine, CalibratedVariantHasWaterContentAndNoErrorFlag) {
  TMereni m = Measurement(0, 2024, 5, 17, 12, 15, 0, 25.0, 24.75, 24.5, 1520, 202);
  m.v_full = 0.2346;
  m.ErFlag = 1;
  ASSERT_TRUE(CheckMereni(m));
  std::string line;
  AppendDataLine(line, m, true, {"yyyy.mm.dd hh:nn", ','});
  EXPECT_EQ(line, "0;2024.05.17 12:15;4;25;24,75;24,5;1520;23,5;202;");
}

TEST(DataLine, OnlyAMeasurementWithoutADateGivesAnEmptyLine) {
  // A logger whose clock was reset dates its measurements in 2000: they keep their
  // values and their date; year 0 (no date record before it) has no date to write.
  struct Case {
    int year;
    bool written;
    const char* line;
  };
  const Case cases[] = {{0, false, ""},
                        {2000, true, "0;2000.01.01 12:15;4;25;25;25;1;202;0;"},
                        {1999, true, "0;1999.01.01 12:15;4;25;25;25;1;202;0;"},
                        {2100, true, "0;2100.01.01 12:15;4;25;25;25;1;202;0;"}};
  for (const Case& c : cases) {
    TMereni m = Measurement(0, c.year, 1, 1, 12, 15, 0, 25, 25, 25, 1, 202);
    EXPECT_EQ(CheckMereni(m), c.written) << c.year;
    std::string line;
    AppendDataLine(line, m, false, kNormal);
    EXPECT_EQ(line, c.line) << c.year;
  }
}

struct CheckCase {
  const char* what;
  int month, day, hh, mm, ss;
  double dateTime;
  std::uint8_t erFlagIn;
  std::uint8_t erFlag;
  int hhOut, monthOut, dayOut;
  const char* dateOut;  // dateTime as yyyy.mm.dd hh:nn:ss, "0" for none
};

class CheckMereniTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckMereniTest, MasksAndEncodes) {
  const CheckCase& c = GetParam();
  TMereni m = Measurement(0, 2024, c.month, c.day, c.hh, c.mm, c.ss, 0, 0, 0, 0, 202);
  m.dateTime = c.dateTime;
  m.ErFlag = c.erFlagIn;
  ASSERT_TRUE(CheckMereni(m));
  EXPECT_EQ(m.ErFlag, c.erFlag);
  EXPECT_EQ(m.hh, c.hhOut);
  EXPECT_EQ(m.month, c.monthOut);
  EXPECT_EQ(m.day, c.dayOut);
  std::string line;
  AppendDataLine(line, m, false, {"yyyy.mm.dd hh:nn:ss", '.'});
  EXPECT_NE(line.find(std::string(";") + c.dateOut + ";"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckMereniTest,
    ::testing::Values(
        // Decoder set midnight and flag 33 for hour 61: masked to 60, flag 1, date kept.
        CheckCase{"hour61", 5, 17, 61, 0, 0, 45429.0, kErNoTime, kErMasked, 60, 5, 17, "2024.05.17 00:00:00"},
        CheckCase{"kept flag", 5, 17, 1, 2, 3, 0, kErHumOverflow, kErHumOverflow, 1, 5, 17, "2024.05.17 01:02:03"},
        CheckCase{"month13", 13, 17, 1, 0, 0, 0, 0, kErMasked, 1, 12, 17, "2024.12.17 01:00:00"},
        CheckCase{"day63 no date", 5, 63, 1, 0, 0, 0, 0, kErNoDate, 1, 5, 60, "1899.12.30 00:00:00"},
        CheckCase{"hour60 no time", 5, 17, 60, 0, 0, 0, 0, kErNoTime, 60, 5, 17, "2024.05.17 00:00:00"},
        CheckCase{"feb30", 2, 30, 0, 0, 0, 0, 0, kErNoDate, 0, 2, 30, "1899.12.30 00:00:00"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(DataLine, TableLine) {
  TMereniRow row;
  row.pkey = 12;
  row.datetime = 45429.5;  // 2024-05-17 12:00
  row.gtm = -8;
  row.t1 = 1.5;
  row.t2 = -100;
  row.t3 = 0;
  row.hum = 77;
  row.mvs = 202;
  row.ErrFlag = 33;
  std::string line;
  AppendTableLine(line, row, {"yyyy.mm.dd hh:nn", ','});
  EXPECT_EQ(line, "12;2024.05.17 12:00;-8;1,5;-100;0;77;202;33;");
}

}  // namespace
}  // namespace quern

namespace quern {
namespace {

// The writer's own date layout and float fields must match the general formatters.
TEST(DataLine, DirectFormattingMatchesGeneralFormatters) {
  const TDateTime dt = EncodeDateTime(2024, 5, 17, 9, 5, 7, 45);
  for (const char* format : {"yyyy.mm.dd hh:nn", "dd.mm.yyyy hh:nn:ss", "yyyy-mm-dd hh:mm:ss", "YY/MM/DD HH:NN",
                             "yyyymmdd_hhnnss.zzz", "d.m.yyyy h:n", "dd mmm yyyy", "hh:nn am/pm", "'T'hh"}) {
    std::string direct;
    TLineFormat(format).AppendDateTime(direct, dt);
    EXPECT_EQ(direct, FormatDateTime(format, dt)) << format;
  }
  for (double v : {0.0, -0.0, 25.0, 24.75, -0.0625, -128.0, 127.9375, 0.1, 0.0001, 0.00005, 1234567.125, 1e9, 1e20,
                   -3.14159265358979, 1.0 / 3}) {
    TMereni m;
    m.year = 2024;
    m.month = 1;
    m.day = 1;
    m.dateTime = EncodeDate(2024, 1, 1);
    m.t1 = v;
    std::string line;
    AppendDataLine(line, m, false, {"yyyy", ','});
    EXPECT_EQ(line, "0;2024;0;" + FloatToStr(v, ',') + ";0;0;0;0;0;") << v;
  }
}

}  // namespace
}  // namespace quern
