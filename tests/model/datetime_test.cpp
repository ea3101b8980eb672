// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/datetime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

struct DateCase {
    int y, m, d, h, n, s, ms;
    TDateTime value;
};

TEST(DateTime, EncodeDecodeRoundTrip)
{
    const DateCase cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 30, 6, 0, 0, 0, 0.25},
        {1899, 12, 29, 6, 0, 0, 0, -1.25}, // negative dates keep the time as |fraction|
        {1899, 12, 29, 18, 0, 0, 0, -1.75},
        {1900, 1, 1, 0, 0, 0, 0, 2.0},
        {1970, 1, 1, 0, 0, 0, 0, 25569.0},
        {2000, 2, 29, 12, 0, 0, 0, 36585.5},
        {2024, 5, 17, 12, 15, 0, 0, 45429.0 + (12 * 60 + 15) / 1440.0},
        {1, 1, 1, 0, 0, 0, 0, -693593.0},
        {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399999.0 / 86400000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.m << '-' << c.d << ' ' << c.h << ':' << c.n);
        const TDateTime dt = EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms);
        EXPECT_NEAR(dt, c.value, 1e-9);
        const TDateTimeFields f = DecodeDateTime(c.value);
        EXPECT_EQ(f.year, c.y);
        EXPECT_EQ(f.month, c.m);
        EXPECT_EQ(f.day, c.d);
        EXPECT_EQ(f.hour, c.h);
        EXPECT_EQ(f.minute, c.n);
        EXPECT_EQ(f.second, c.s);
        EXPECT_EQ(f.msec, c.ms);
    }
}

TEST(DateTime, EveryDayOfSeveralCenturiesRoundTrips)
{
    TDateTime expected = EncodeDate(1890, 1, 1);
    for (int y = 1890; y <= 2110; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                TDateTime dt = 0;
                ASSERT_TRUE(TryEncodeDate(y, m, d, dt));
                ASSERT_EQ(dt, expected) << y << '-' << m << '-' << d;
                int yy = 0, mm = 0, dd = 0;
                DecodeDate(dt, yy, mm, dd);
                ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
                expected += 1;
            }
}

TEST(DateTime, InvalidFieldsAreRejected)
{
    struct Bad {
        int y, m, d, h, n, s, ms;
    };
    const Bad cases[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
        {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0},
        {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0},
        {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000},
        {2024, 1, 1, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.m << '-' << c.d << ' ' << c.h << ':'
                                        << c.n << ':' << c.s << '.' << c.ms);
        TDateTime dt = 123;
        EXPECT_FALSE(TryEncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms, dt));
        EXPECT_EQ(dt, 123);
        EXPECT_THROW(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms), EConvertError);
    }
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
}

TEST(DateTime, DecodeRoundsToTheMillisecond)
{
    // Just below midnight rounds into the next day rather than showing 23:59:59.1000.
    const TDateTime almost = EncodeDate(2024, 12, 31) + 0.99999999999;
    const TDateTimeFields f = DecodeDateTime(almost);
    EXPECT_EQ(f.year, 2025);
    EXPECT_EQ(f.month, 1);
    EXPECT_EQ(f.day, 1);
    EXPECT_EQ(f.hour, 0);
    EXPECT_EQ(f.msec, 0);
    EXPECT_EQ(DateOf(almost), EncodeDate(2025, 1, 1));
}

TEST(DateTime, DecodeOfValuesOutsideTheCalendarThrows)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300,
                       3e6, -693595.0}) {
        EXPECT_THROW(DecodeDateTime(bad), EConvertError) << bad;
        EXPECT_THROW(DateTimeToMilliseconds(bad), EConvertError) << bad;
    }
}

TEST(DateTime, DateOfTimeOfDayOfWeek)
{
    const TDateTime dt = EncodeDateTime(2024, 5, 17, 12, 15, 30, 250);
    EXPECT_EQ(DateOf(dt), EncodeDate(2024, 5, 17));
    EXPECT_NEAR(TimeOf(dt), EncodeTime(12, 15, 30, 250), 1e-12);
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_NEAR(TimeOf(-1.25), 0.25, 1e-12);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 5, 17)), 6); // Friday
    EXPECT_EQ(DayOfWeek(0), 7);                       // 1899-12-30, Saturday
    EXPECT_EQ(DayOfWeek(-1), 6);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 5, 19)), 1); // Sunday
}

TEST(DateTime, LeapYearsAndMonthLengths)
{
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    EXPECT_EQ(DaysInMonth(2023, 12), 31);
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTime, DifferencesAreTakenOnMillisecondRoundedValues)
{
    const TDateTime day = EncodeDate(2024, 5, 17);
    // As doubles 18:00 - 17:42 is slightly less than 18 minutes.
    const TDateTime a = day + EncodeTime(17, 42, 0, 0);
    const TDateTime b = day + EncodeTime(18, 0, 0, 0);
    EXPECT_EQ(MinutesBetween(b, a), 18);
    EXPECT_EQ(MinutesBetween(a, b), 18);
    EXPECT_EQ(SecondsBetween(b, a), 18 * 60);

    // Steps of 1.0 s accumulated as doubles are still exactly 1000 ms each.
    TDateTime t = day + EncodeTime(23, 59, 0, 0);
    const double oneSecond = 1.0 / 86400.0;
    for (int i = 0; i < 120; ++i) {
        const TDateTime next = t + oneSecond;
        ASSERT_EQ(MilliSecondsBetween(next, t), 1000) << i;
        ASSERT_EQ(SecondsBetween(next, t), 1) << i;
        t = next;
    }

    EXPECT_EQ(HoursBetween(day + 0.75, day), 18);
    EXPECT_EQ(DaysBetween(day + 2.9999, day), 2);
    EXPECT_EQ(MinutesBetween(day + EncodeTime(0, 17, 59, 999), day), 17);
    // Across 1899-12-30 the Delphi encoding is not linear; the difference still is.
    EXPECT_EQ(MinutesBetween(0.25, -1.75), 12 * 60); // 1899-12-29 18:00 to 1899-12-30 06:00
}

TEST(DateTime, IncrementsAreExact)
{
    const TDateTime start = EncodeDateTime(2024, 2, 28, 23, 45, 0, 0);
    EXPECT_EQ(IncMinute(start, 15), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncMinute(IncMinute(start, 15), -15), start);
    EXPECT_EQ(IncSecond(start, 900), EncodeDate(2024, 2, 29));
    EXPECT_EQ(IncHour(start, 24), EncodeDateTime(2024, 2, 29, 23, 45, 0, 0));
    EXPECT_EQ(IncDay(start, 2), EncodeDateTime(2024, 3, 1, 23, 45, 0, 0));
    EXPECT_EQ(IncMilliSecond(start, 1), EncodeDateTime(2024, 2, 28, 23, 45, 0, 1));

    // 5760 steps of 15 minutes land exactly 60 days later.
    TDateTime t = start;
    for (int i = 0; i < 5760; ++i) t = IncMinute(t, 15);
    EXPECT_EQ(t, IncDay(start, 60));

    // Crossing 1899-12-30 keeps the Delphi form of negative dates.
    EXPECT_NEAR(IncHour(-1.75, 12), 0.25, 1e-12);
    EXPECT_NEAR(IncHour(0.25, -12), -1.75, 1e-12);
    EXPECT_NEAR(IncDay(-1.25, 2), 1.25, 1e-12);
    EXPECT_THROW(IncDay(EncodeDate(1, 1, 1), -1), EConvertError);
}

TEST(DateTime, UnixTime)
{
    EXPECT_EQ(UnixToDateTime(0), 25569.0);
    EXPECT_EQ(UnixToDateTime(1715948100), EncodeDateTime(2024, 5, 17, 12, 15, 0, 0));
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 5, 17, 12, 15, 0, 0)), 1715948100);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 0, 0)), -60);
    EXPECT_EQ(UnixToDateTime(-86400), EncodeDate(1969, 12, 31));
}

// Sets TZ for one test and restores it afterwards.
class WithTimeZone : public testing::Test {
protected:
    void Use(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    void SetUp() override
    {
        if (const char* old = std::getenv("TZ")) saved_ = old, hadTz_ = true;
    }
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(WithTimeZone, OffsetsFollowDaylightSavingTime)
{
    Use("CET-1CEST,M3.5.0,M10.5.0/3");
    const TDateTime winter = EncodeDateTime(2024, 1, 15, 12, 0, 0, 0);
    const TDateTime summer = EncodeDateTime(2024, 7, 15, 12, 0, 0, 0);
    EXPECT_EQ(LocalUtcOffsetMinutes(winter), 60);
    EXPECT_EQ(LocalUtcOffsetMinutes(summer), 120);
    EXPECT_EQ(UtcToLocal(summer), EncodeDateTime(2024, 7, 15, 14, 0, 0, 0));
    EXPECT_EQ(LocalToUtc(EncodeDateTime(2024, 7, 15, 14, 0, 0, 0)), summer);
    EXPECT_EQ(LocalToUtc(UtcToLocal(winter)), winter);
    // The switch at 01:00 UTC on 2024-03-31.
    EXPECT_EQ(LocalUtcOffsetMinutes(EncodeDateTime(2024, 3, 31, 0, 59, 0, 0)), 60);
    EXPECT_EQ(LocalUtcOffsetMinutes(EncodeDateTime(2024, 3, 31, 1, 0, 0, 0)), 120);

    Use("IST-5:30");
    EXPECT_EQ(LocalUtcOffsetMinutes(winter), 330);
    EXPECT_EQ(LocalUtcOffsetMinutes(), 330);
}

TEST_F(WithTimeZone, NowAgreesWithTheSystemClock)
{
    Use("UTC+3"); // POSIX sign: three hours west
    const TDateTime utc = NowUTC();
    const TDateTime local = Now();
    const double unixNow = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR((utc - UnixDateDelta) * 86400.0, unixNow, 2.0);
    EXPECT_NEAR((utc - local) * 24.0, 3.0, 1e-3);
    EXPECT_EQ(Today(), DateOf(Now()));
}

} // namespace
} // namespace quern
