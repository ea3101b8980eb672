// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/clock_text.h"

#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

RDateTime Clock(int y, int mo, int d, int h, int mi, int s) {
    RDateTime r;
    r.year = static_cast<std::uint16_t>(y);
    r.month = static_cast<std::uint16_t>(mo);
    r.day = static_cast<std::uint16_t>(d);
    r.hh = static_cast<std::uint16_t>(h);
    r.mm = static_cast<std::uint16_t>(mi);
    r.ss = static_cast<std::uint16_t>(s);
    return r;
}

struct ClockCase {
    const char* text;
    int year, month, day, hh, mm, ss, zone;
    bool result;
    const char* msg;
};

class ExtractDateTimeCases : public testing::TestWithParam<ClockCase> {};

TEST_P(ExtractDateTimeCases, Reads) {
    const ClockCase& c = GetParam();
    RDateTime r;
    r.timezone = 7;
    r.Rep = "reply";
    ExtractDateTime(c.text, '=', r);
    EXPECT_EQ(r.year, c.year);
    EXPECT_EQ(r.month, c.month);
    EXPECT_EQ(r.day, c.day);
    EXPECT_EQ(r.hh, c.hh);
    EXPECT_EQ(r.mm, c.mm);
    EXPECT_EQ(r.ss, c.ss);
    EXPECT_EQ(r.timezone, c.zone);
    EXPECT_EQ(r.Result, c.result);
    EXPECT_EQ(r.Msg, c.msg);
    EXPECT_EQ(r.Rep, "reply");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ExtractDateTimeCases,
    testing::Values(
        ClockCase{"=2024/05/17 12:34:56-02", 2024, 5, 17, 12, 34, 56, -2, true, ""},
        ClockCase{"@C=2024/05/17 12:34:56-02", 2024, 5, 17, 12, 34, 56, -2, true, ""},
        ClockCase{"@C=2024/05/17,12:34:56+08", 2024, 5, 17, 12, 34, 56, 8, true, ""},
        ClockCase{"=2024/xx/17 12:34:56+02", 2024, 0, 17, 12, 34, 56, 2, false,
                  "Cannot extract month from xx"},
        // Seconds above 80 are dropped; 60 to 80 are kept as read.
        ClockCase{"=2024/05/17 12:34:81+00", 2024, 5, 17, 12, 34, 0, 0, true, ""},
        ClockCase{"=2024/05/17 12:34:70+00", 2024, 5, 17, 12, 34, 70, 0, true, ""},
        // An unreadable zone is -99 whatever its sign.
        ClockCase{"=2024/05/17 12:34:56-", 2024, 5, 17, 12, 34, 56, -99, false,
                  "cannot extract timezone from "},
        // Cut short: the last failing part names the message.
        ClockCase{"=2024/05", 2024, 5, 0, 0, 0, 0, -99, false, "cannot extract timezone from "},
        // No marker: nothing was read, which is not a valid clock.
        ClockCase{"2024/05/17 12:34:56+02", 0, 0, 0, 0, 0, 0, 7, false,
                  "cannot find = in 2024/05/17 12:34:56+02"}));

TEST(ExtractDateTime, NegativeYearDoesNotFitAndIsARangeError) {
    RDateTime r;
    EXPECT_THROW(ExtractDateTime("=-001/05/17 12:34:56+02", '=', r), ERangeError);
}

TEST(ClockDifference, SecondsApart) {
    const RDateTime a = Clock(2024, 5, 17, 12, 0, 0);
    struct Case {
        RDateTime b;
        int expected;
    };
    const Case cases[] = {
        {Clock(2024, 5, 17, 12, 0, 0), 0},
        {Clock(2024, 5, 17, 12, 0, 5), 5},
        {Clock(2024, 5, 19, 12, 0, 0), 172800},
        {Clock(2024, 5, 20, 12, 0, 0), 0},       // three days or more
        {Clock(2024, 5, 17, 11, 59, 50), 9},     // the added sixtieth shrinks a negative one
        {Clock(2024, 13, 17, 12, 0, 0), 255},    // B not a date
        {Clock(2024, 5, 17, 25, 0, 0), 255},     // B not a time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClockDifference(a, c.b), c.expected) << c.b.month << " " << c.b.hh << ":" << c.b.mm;
    }
    // An invalid A counts as date-time 0, far from any B.
    EXPECT_EQ(ClockDifference(Clock(0, 0, 0, 0, 0, 0), a), 0);
}

}  // namespace
}  // namespace quern
