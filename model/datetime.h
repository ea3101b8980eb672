// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Date-time values as the loggers' data files use them: days since 1899-12-30, the
// fraction being the time of day. A negative value keeps its time of day as the absolute
// fraction (-1.25 is 1899-12-29 06:00). Every split into fields rounds to the millisecond
// first, so 0.9999999999 decodes as the next day 00:00:00.000.

#include <cstdint>

namespace quern {

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int MinsPerDay = HoursPerDay * MinsPerHour;
inline constexpr int SecsPerDay = MinsPerDay * SecsPerMin;
inline constexpr std::int64_t MSecsPerDay = std::int64_t{SecsPerDay} * MSecsPerSec;
inline constexpr TDateTime UnixDateDelta = 25569.0;      // 1970-01-01
inline constexpr TDateTime MinDateTime = -693593.0;      // 0001-01-01
inline constexpr TDateTime MaxDateTime = 2958465.99999999; // 9999-12-31 23:59:59.999

struct TDateTimeFields {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);          // 0 for a month outside 1..12
bool IsValidDate(int year, int month, int day); // years 1..9999
bool IsValidTime(int hour, int minute, int second, int msec); // hours 0..23
bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int msec, TDateTime& out);
// Throw EConvertError when the fields do not form a date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec);

// Decoders throw EConvertError for NaN, infinities and values outside
// MinDateTime..MaxDateTime (after rounding to the millisecond).
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
TDateTimeFields DecodeDateTime(TDateTime dt);

TDateTime DateOf(TDateTime dt); // midnight of dt's day
TDateTime TimeOf(TDateTime dt); // time of day only, 0 <= result < 1
int DayOfWeek(TDateTime dt);    // 1 = Sunday .. 7 = Saturday

// Milliseconds since 0001-01-00 of dt rounded to the millisecond (a linear time line, also
// for negative values). Throws EConvertError like the decoders.
std::int64_t DateTimeToMilliseconds(TDateTime dt);
TDateTime MillisecondsToDateTime(std::int64_t ms);
TDateTime RoundToMillisecond(TDateTime dt);

// Whole units between two date-times, never negative, computed on ms-rounded values
// (so 18:00 - 17:42 is exactly 18 minutes), truncated.
std::int64_t MilliSecondsBetween(TDateTime now, TDateTime then);
std::int64_t SecondsBetween(TDateTime now, TDateTime then);
std::int64_t MinutesBetween(TDateTime now, TDateTime then);
std::int64_t HoursBetween(TDateTime now, TDateTime then);
std::int64_t DaysBetween(TDateTime now, TDateTime then);

// Exact steps on the millisecond time line (also across 1899-12-30).
TDateTime IncMilliSecond(TDateTime dt, std::int64_t count = 1);
TDateTime IncSecond(TDateTime dt, std::int64_t count = 1);
TDateTime IncMinute(TDateTime dt, std::int64_t count = 1);
TDateTime IncHour(TDateTime dt, std::int64_t count = 1);
TDateTime IncDay(TDateTime dt, std::int64_t count = 1);

// Clocks of this computer.
TDateTime NowUTC();
TDateTime Now();   // local time
TDateTime Today(); // local date

// Offset of local time from UTC in minutes, east positive (UTC+1 gives 60), now or at a
// given UTC instant (daylight saving time applied for that instant).
int LocalUtcOffsetMinutes();
int LocalUtcOffsetMinutes(TDateTime utc);
// Conversions return the value unchanged when the system cannot convert it.
TDateTime UtcToLocal(TDateTime utc);
TDateTime LocalToUtc(TDateTime local);

// Seconds since 1970-01-01 00:00 UTC; DateTimeToUnix truncates toward zero.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime dt);

} // namespace quern
