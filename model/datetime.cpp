// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "model/errors.h"

namespace quern {
namespace {

// Day numbers of the millisecond time line count from 0001-01-00, as Delphi's time stamps.
constexpr std::int64_t DateDelta = 693594; // days from 0001-01-00 to 1899-12-30
constexpr std::int64_t UnixDays = 25569;   // days from 1899-12-30 to 1970-01-01

// Proleptic Gregorian conversions between a civil date and days since 1970-01-01
// (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Splits dt into whole days relative to 1899-12-30 (Delphi's signed day part) and the
// milliseconds of the day.
struct DayAndTime {
    std::int64_t day;
    std::int64_t msOfDay;
};

DayAndTime Split(TDateTime dt)
{
    if (!std::isfinite(dt) || dt < MinDateTime - 1.0 || dt >= MaxDateTime + 1.0)
        throw EConvertError(fmt::format("Invalid date-time value {}", dt));
    const auto ms = static_cast<std::int64_t>(std::llround(dt * static_cast<double>(MSecsPerDay)));
    const std::int64_t day = ms / MSecsPerDay; // truncation: the day part keeps the sign
    const std::int64_t msOfDay = (ms < 0 ? -ms : ms) % MSecsPerDay;
    if (day + DateDelta < 1 || day > static_cast<std::int64_t>(MaxDateTime))
        throw EConvertError(fmt::format("Invalid date-time value {}", dt));
    return {day, msOfDay};
}

// Delphi's composition of a signed day and a time of day.
TDateTime Compose(std::int64_t day, std::int64_t msOfDay)
{
    const double time = static_cast<double>(msOfDay) / static_cast<double>(MSecsPerDay);
    const auto d = static_cast<double>(day);
    return day < 0 ? d - time : d + time;
}

std::tm ToTm(std::int64_t unixSeconds, bool local, bool& ok)
{
    std::tm tm{};
    const auto t = static_cast<std::time_t>(unixSeconds);
    ok = (local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)) != nullptr;
    return tm;
}

TDateTime FromTimePoint(std::chrono::system_clock::time_point tp, bool local)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    if (local) {
        bool ok = false;
        const std::tm tm = ToTm(secs, true, ok);
        if (ok) secs += tm.tm_gmtoff;
    }
    return MillisecondsToDateTime((UnixDays + DateDelta) * MSecsPerDay + secs * 1000 + rem);
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return IsValidDate(year, month, day) && IsValidTime(hour, minute, second, msec);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out)
{
    if (!IsValidDate(year, month, day)) return false;
    out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                            static_cast<unsigned>(day)) + UnixDays);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out)
{
    if (!IsValidTime(hour, minute, second, msec)) return false;
    const std::int64_t ms = ((std::int64_t{hour} * 60 + minute) * 60 + second) * 1000 + msec;
    out = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int msec, TDateTime& out)
{
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
        return false;
    out = date < 0 ? date - time : date + time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime out = 0;
    if (!TryEncodeDate(year, month, day, out))
        throw EConvertError(fmt::format("Invalid argument to date encode: {}-{}-{}", year, month, day));
    return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime out = 0;
    if (!TryEncodeTime(hour, minute, second, msec, out))
        throw EConvertError(fmt::format("Invalid argument to time encode: {}:{}:{}.{}", hour,
                                        minute, second, msec));
    return out;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int msec)
{
    const TDateTime date = EncodeDate(year, month, day);
    const TDateTime time = EncodeTime(hour, minute, second, msec);
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day)
{
    CivilFromDays(Split(dt).day - UnixDays, year, month, day);
}

namespace {

void SplitTimeOfDay(std::int64_t ms, int& hour, int& minute, int& second, int& msec)
{
    msec = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

} // namespace

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec)
{
    SplitTimeOfDay(Split(dt).msOfDay, hour, minute, second, msec);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec)
{
    const DayAndTime s = Split(dt);
    CivilFromDays(s.day - UnixDays, year, month, day);
    SplitTimeOfDay(s.msOfDay, hour, minute, second, msec);
}

TDateTimeFields DecodeDateTime(TDateTime dt)
{
    TDateTimeFields f;
    DecodeDateTime(dt, f.year, f.month, f.day, f.hour, f.minute, f.second, f.msec);
    return f;
}

TDateTime DateOf(TDateTime dt)
{
    return static_cast<double>(Split(dt).day);
}

TDateTime TimeOf(TDateTime dt)
{
    return Compose(0, Split(dt).msOfDay);
}

int DayOfWeek(TDateTime dt)
{
    // Day 0 (1899-12-30) was a Saturday.
    const std::int64_t d = Split(dt).day;
    return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

std::int64_t DateTimeToMilliseconds(TDateTime dt)
{
    const DayAndTime s = Split(dt);
    return (s.day + DateDelta) * MSecsPerDay + s.msOfDay;
}

TDateTime MillisecondsToDateTime(std::int64_t ms)
{
    const std::int64_t days = ms / MSecsPerDay - DateDelta;
    const std::int64_t msOfDay = ms % MSecsPerDay;
    return Compose(days, msOfDay);
}

TDateTime RoundToMillisecond(TDateTime dt)
{
    return MillisecondsToDateTime(DateTimeToMilliseconds(dt));
}

std::int64_t MilliSecondsBetween(TDateTime now, TDateTime then)
{
    const std::int64_t d = DateTimeToMilliseconds(now) - DateTimeToMilliseconds(then);
    return d < 0 ? -d : d;
}

std::int64_t SecondsBetween(TDateTime now, TDateTime then)
{
    return MilliSecondsBetween(now, then) / MSecsPerSec;
}

std::int64_t MinutesBetween(TDateTime now, TDateTime then)
{
    return MilliSecondsBetween(now, then) / (std::int64_t{MSecsPerSec} * SecsPerMin);
}

std::int64_t HoursBetween(TDateTime now, TDateTime then)
{
    return MilliSecondsBetween(now, then) / (std::int64_t{MSecsPerSec} * SecsPerMin * MinsPerHour);
}

std::int64_t DaysBetween(TDateTime now, TDateTime then)
{
    return MilliSecondsBetween(now, then) / MSecsPerDay;
}

TDateTime IncMilliSecond(TDateTime dt, std::int64_t count)
{
    const std::int64_t ms = DateTimeToMilliseconds(dt) + count;
    if (ms < MSecsPerDay) // before 0001-01-01
        throw EConvertError(fmt::format("Invalid date-time value {} + {} ms", dt, count));
    return MillisecondsToDateTime(ms);
}

TDateTime IncSecond(TDateTime dt, std::int64_t count)
{
    return IncMilliSecond(dt, count * MSecsPerSec);
}

TDateTime IncMinute(TDateTime dt, std::int64_t count)
{
    return IncMilliSecond(dt, count * MSecsPerSec * SecsPerMin);
}

TDateTime IncHour(TDateTime dt, std::int64_t count)
{
    return IncMilliSecond(dt, count * MSecsPerSec * SecsPerMin * MinsPerHour);
}

TDateTime IncDay(TDateTime dt, std::int64_t count)
{
    return IncMilliSecond(dt, count * MSecsPerDay);
}

TDateTime NowUTC()
{
    return FromTimePoint(std::chrono::system_clock::now(), false);
}

TDateTime Now()
{
    return FromTimePoint(std::chrono::system_clock::now(), true);
}

TDateTime Today()
{
    return DateOf(Now());
}

int LocalUtcOffsetMinutes()
{
    const std::time_t t = std::time(nullptr);
    bool ok = false;
    const std::tm tm = ToTm(t, true, ok);
    return ok ? static_cast<int>(tm.tm_gmtoff / 60) : 0;
}

int LocalUtcOffsetMinutes(TDateTime utc)
{
    bool ok = false;
    const std::tm tm = ToTm(DateTimeToUnix(utc), true, ok);
    return ok ? static_cast<int>(tm.tm_gmtoff / 60) : 0;
}

TDateTime UtcToLocal(TDateTime utc)
{
    try {
        const std::int64_t ms = DateTimeToMilliseconds(utc);
        bool ok = false;
        const std::tm tm = ToTm(DateTimeToUnix(utc), true, ok);
        if (!ok) return utc;
        return MillisecondsToDateTime(ms + std::int64_t{tm.tm_gmtoff} * 1000);
    } catch (const EConvertError&) {
        return utc;
    }
}

TDateTime LocalToUtc(TDateTime local)
{
    try {
        const std::int64_t ms = DateTimeToMilliseconds(local);
        // The wall-clock fields, seen as UTC, give a first guess; the offset in force at
        // that guess gives the instant, and one more round settles a change of offset.
        const std::int64_t wallSecs = DateTimeToUnix(local);
        std::int64_t secs = wallSecs;
        for (int i = 0; i < 2; ++i) {
            bool ok = false;
            const std::tm tm = ToTm(secs, true, ok);
            if (!ok) return local;
            secs = wallSecs - tm.tm_gmtoff;
        }
        return MillisecondsToDateTime(ms + (secs - wallSecs) * 1000);
    } catch (const EConvertError&) {
        return local;
    }
}

TDateTime UnixToDateTime(std::int64_t seconds)
{
    return IncMilliSecond(UnixDateDelta, seconds * MSecsPerSec);
}

std::int64_t DateTimeToUnix(TDateTime dt)
{
    const std::int64_t d = DateTimeToMilliseconds(dt) - (UnixDays + DateDelta) * MSecsPerDay;
    return d / MSecsPerSec;
}

} // namespace quern
