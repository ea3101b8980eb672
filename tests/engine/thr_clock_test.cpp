// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/thr.h"

namespace quern {
namespace {

struct ClockTextCase {
  std::string format;
  int quarters;
  std::string text;
};

class ClockSetTextTest : public ::testing::TestWithParam<ClockTextCase> {};

TEST_P(ClockSetTextTest, FormatsTimeAndZone) {
  const auto& c = GetParam();
  const TDateTime t = EncodeDateTime(2024, 5, 17, 12, 34, 56, 0);
  EXPECT_EQ(ClockSetText(c.format, t, c.quarters), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockSetTextTest,
    ::testing::Values(ClockTextCase{"20yy'/'mm'/'dd,HH:MM:SS", 4, "2024/05/17,12:34:56+04"},
                      ClockTextCase{"20yy'/'mm'/'dd,HH:MM:SS", 0, "2024/05/17,12:34:56-00"},
                      ClockTextCase{"20yy'/'mm'/'dd,HH:MM:SS", -12, "2024/05/17,12:34:56-12"},
                      ClockTextCase{"20yy'/'mm'/'dd,HH:MM:SS", 22, "2024/05/17,12:34:56+22"},
                      ClockTextCase{"20yy'/'mm'/'dd,HH:MM:SS'+08'", 4, "2024/05/17,12:34:56+08"}));

TEST(ClockZone, ExplicitZoneInHoursOrTheTrueLocalOffset) {
  TThrSettings s;
  const TDateTime t = EncodeDateTime(2024, 5, 17, 12, 0, 0, 0);
  s.TimeZoneFromIni = true;
  s.ExplicitTimeZone = -3;
  EXPECT_EQ(ClockZoneQuarters(s, t), -12);
  s.ExplicitTimeZone = -255;  // not set: the local zone
  EXPECT_EQ(ClockZoneQuarters(s, t), LocalUtcOffsetMinutes(t) / 15);
}

TEST(AdToMicrometres, ConvertsOnlyWithShowMicro) {
  TThrSettings s;
  s.ShowMicro = false;
  EXPECT_EQ(AdToMicrometres(s, 200), 200);
  s.ShowMicro = true;
  s.MicroInter = 1279;
  EXPECT_EQ(AdToMicrometres(s, 200), 8890);
  EXPECT_EQ(AdToMicrometres(s, 1000), 0);
  EXPECT_EQ(AdToMicrometres(s, 2279), static_cast<int>(1000 * s.MicroSlope + 0.5));
}

}  // namespace
}  // namespace quern
