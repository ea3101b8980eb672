// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Date, time and number conventions used for formatting and parsing. The program fixes its
// own settings (DefaultFormatSettings); the machine locale is never consulted. Readers that
// detect another layout in a file work on a copy.

#include <array>
#include <string>

namespace quern {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy.mm.dd";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
};

// The program's settings: decimal ".", short date "yyyy.mm.dd", date separator ".",
// long time "hh:nn:ss", time separator ":". The same object for the whole run.
const TFormatSettings& DefaultFormatSettings();

} // namespace quern
