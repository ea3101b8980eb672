// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/format_datetime.h"

#include <string>

#include <gtest/gtest.h>

#include "model/errors.h"

namespace quern {
namespace {

const TDateTime Afternoon = EncodeDateTime(2024, 5, 7, 14, 5, 9, 42);
const TDateTime Morning = EncodeDateTime(2024, 12, 25, 0, 30, 0, 5);

TEST(FormatDateTime, Tokens)
{
    struct Case {
        const char* format;
        TDateTime dt;
        const char* expected;
    };
    const Case cases[] = {
        // Formats the program writes.
        {"yyyy.mm.dd hh:nn", Afternoon, "2024.05.07 14:05"},
        {"dd.mm.yyyy hh:nn:ss", Afternoon, "07.05.2024 14:05:09"},
        {"yyyy-mm-dd hh:nn:ss", Afternoon, "2024-05-07 14:05:09"},
        {"yyyy_mm_dd", Afternoon, "2024_05_07"},
        {"hhnnss", Afternoon, "140509"},
        {"yyyymmdd_hhnnss", Afternoon, "20240507_140509"},
        {"dd.mm.yyyy", Afternoon, "07.05.2024"},
        {"hh:nn:ss.zzz", Afternoon, "14:05:09.042"},
        {"dd hh:nn:ss", Afternoon, "07 14:05:09"},
        // Counts of each letter.
        {"y yy yyy yyyy", Afternoon, "24 24 2024 2024"},
        {"m mm mmm mmmm", Afternoon, "5 05 May May"},
        {"mmm mmmm", Morning, "Dec December"},
        {"d dd ddd dddd", Afternoon, "7 07 Tue Tuesday"},
        {"h hh n nn s ss z zzz", Morning, "0 00 30 30 0 00 5 005"},
        {"YYYY.MM.DD HH:NN", Afternoon, "2024.05.07 14:05"},
        // m after h is minutes, also across separators and literals; after d it is a month.
        {"hh:mm", Afternoon, "14:05"},
        {"h' h 'm", Afternoon, "14 h 5"},
        {"hh:mm dd/mm", Afternoon, "14:05 07.05"},
        // 12-hour clock.
        {"hh:nn am/pm", Afternoon, "02:05 pm"},
        {"h:nn AM/PM", Morning, "12:30 AM"},
        {"h:nn a/p", Afternoon, "2:05 p"},
        {"hh:nn:ss AMPM", Afternoon, "02:05:09 PM"},
        {"hh:nn:ss AMPM", Morning, "12:30:00 AM"},
        {"mm/dd/yyyy hh:nn:ss AMPM", Afternoon, "05.07.2024 02:05:09 PM"},
        // Separators come from the settings, quoted text is literal.
        {"dd/mm/yyyy", Afternoon, "07.05.2024"},
        {"'Date:' yyyy \"at\" hh:nn", Afternoon, "Date: 2024 at 14:05"},
        {"'hh:nn' hh", Afternoon, "hh:nn 14"},
        {"'unterminated", Afternoon, "unterminated"},
        {"[yyyy]-x", Afternoon, "[2024]-x"},
        // Settings' formats.
        {"c", Afternoon, "2024.05.07 14:05:09"},
        {"c", EncodeDate(2024, 5, 7), "2024.05.07"},
        {"ddddd", Afternoon, "2024.05.07"},
        {"dddddd", Afternoon, "Tuesday, May 7, 2024"},
        {"t", Afternoon, "14:05"},
        {"tt", Afternoon, "14:05:09"},
        {"", Afternoon, "2024.05.07 14:05:09"},
        // Negative date-times: 1899-12-29 06:00.
        {"yyyy.mm.dd hh:nn", -1.25, "1899.12.29 06:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.dt), c.expected) << c.format;
}

TEST(FormatDateTime, OtherSettings)
{
    TFormatSettings fs;
    fs.DateSeparator = '/';
    fs.TimeSeparator = '-';
    fs.ShortDateFormat = "mm/dd/yyyy";
    fs.TimeAMString = "dop.";
    fs.TimePMString = "odp.";
    EXPECT_EQ(FormatDateTime("c", Afternoon, fs), "05/07/2024 14-05-09");
    EXPECT_EQ(FormatDateTime("hh:nn ampm", Afternoon, fs), "02-05 odp.");
    EXPECT_EQ(DateToStr(Afternoon, fs), "05/07/2024");
    EXPECT_EQ(TimeToStr(Afternoon, fs), "14-05-09");
    EXPECT_EQ(DateTimeToStr(Afternoon, fs), "05/07/2024 14-05-09");

    // A settings format that names itself stops after one level.
    fs.ShortDateFormat = "ddddd!";
    EXPECT_EQ(FormatDateTime("ddddd", Afternoon, fs), "!");
}

TEST(FormatDateTime, AppendsToTheCallersText)
{
    std::string line = "0;";
    AppendFormatDateTime(line, "yyyy.mm.dd hh:nn", Afternoon);
    line += ';';
    EXPECT_EQ(line, "0;2024.05.07 14:05;");
}

TEST(StrToDateTime, Accepted)
{
    TFormatSettings dmy;
    dmy.ShortDateFormat = "dd.mm.yyyy";
    TFormatSettings mdy;
    mdy.ShortDateFormat = "mm/dd/yyyy";
    mdy.DateSeparator = '/';
    const TFormatSettings& ymd = DefaultFormatSettings();
    struct Case {
        const char* text;
        const TFormatSettings* fs;
        TDateTime expected;
    };
    const Case cases[] = {
        {"2024.05.17 12:15", &ymd, EncodeDateTime(2024, 5, 17, 12, 15, 0, 0)},
        {"2024.05.17 12:15:30", &ymd, EncodeDateTime(2024, 5, 17, 12, 15, 30, 0)},
        {"2024.5.7 1:02:03.5", &ymd, EncodeDateTime(2024, 5, 7, 1, 2, 3, 500)},
        {"2024.05.17 12:15:30.123", &ymd, EncodeDateTime(2024, 5, 17, 12, 15, 30, 123)},
        {"2024.05.17", &ymd, EncodeDate(2024, 5, 17)},
        {"  2024.05.17   12:15  ", &ymd, EncodeDateTime(2024, 5, 17, 12, 15, 0, 0)},
        {"17.05.2024 12:15:30", &dmy, EncodeDateTime(2024, 5, 17, 12, 15, 30, 0)},
        {"05/17/2024 02:15:30 PM", &mdy, EncodeDateTime(2024, 5, 17, 14, 15, 30, 0)},
        {"05/17/2024 12:15:30 AM", &mdy, EncodeDateTime(2024, 5, 17, 0, 15, 30, 0)},
        {"05/17/2024 12:15 pm", &mdy, EncodeDateTime(2024, 5, 17, 12, 15, 0, 0)},
        {"05/17/2024 3 PM", &mdy, EncodeDateTime(2024, 5, 17, 15, 0, 0, 0)},
        {"2024.02.29 23:59:59", &ymd, EncodeDateTime(2024, 2, 29, 23, 59, 59, 0)},
        {"12:15", &ymd, EncodeTime(12, 15, 0, 0)}, // a time alone has date 0
        {"17.05.24", &dmy, EncodeDate(2024, 5, 17)},
    };
    for (const auto& c : cases) {
        TDateTime v = -7;
        EXPECT_TRUE(TryStrToDateTime(c.text, v, *c.fs)) << c.text;
        EXPECT_NEAR(v, c.expected, 1e-9) << c.text;
        EXPECT_NEAR(StrToDateTime(c.text, *c.fs), c.expected, 1e-9) << c.text;
    }
}

TEST(StrToDateTime, Rejected)
{
    for (const char* text : {"", "   ", "2023.02.29 12:00", "2024.13.01", "2024.05.17 24:00",
                             "2024.05.17 12:60", "2024.05.17 12:15:61", "2024.05.17 12",
                             "2024.05.17 12:15x", "2024.05.17;", "2024-05-17 12:15",
                             "17.05.2024 12:15", "2024.05.17 13:00 PM", "2024.05.17 0:30 AM",
                             "20240517", "abc", "2024.05.17 12:15:30.1234", ":15", "12:"}) {
        TDateTime v = -7;
        EXPECT_FALSE(TryStrToDateTime(text, v)) << text;
        EXPECT_EQ(v, -7) << text;
        EXPECT_THROW(StrToDateTime(text), EConvertError) << text;
    }
}

TEST(StrToDateTime, DateAndTimeAlone)
{
    EXPECT_EQ(StrToDate("2024.05.17"), EncodeDate(2024, 5, 17));
    EXPECT_THROW(StrToDate("2024.05.17 12:00"), EConvertError);
    EXPECT_THROW(StrToDate("2024.02.30"), EConvertError);
    EXPECT_NEAR(StrToTime("23:59:59"), EncodeTime(23, 59, 59, 0), 1e-12);
    EXPECT_THROW(StrToTime("2024.05.17"), EConvertError);
    EXPECT_THROW(StrToTime("23"), EConvertError);
    // Two numbers are month and day of the current year.
    const int year = DecodeDateTime(Now()).year;
    EXPECT_EQ(StrToDate("05.17"), EncodeDate(year, 5, 17));
}

TEST(StrToDateTime, RoundTripsWhatTheProgramWrites)
{
    TFormatSettings dmy;
    dmy.ShortDateFormat = "dd.mm.yyyy";
    TDateTime t = EncodeDateTime(2023, 12, 31, 23, 0, 0, 0);
    for (int i = 0; i < 200; ++i, t = IncMinute(t, 15)) {
        EXPECT_EQ(StrToDateTime(FormatDateTime("yyyy.mm.dd hh:nn", t)), t);
        EXPECT_EQ(StrToDateTime(FormatDateTime("dd.mm.yyyy hh:nn:ss", t), dmy), t);
    }
}

} // namespace
} // namespace quern
