// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Delphi's date-time format language and the matching text parsers.
//
// Format tokens (letters case-insensitive): y/yy (two-digit year), yyy/yyyy, m/mm (month,
// or minutes right after an h/hh token), mmm/mmmm (month names), d/dd, ddd/dddd (day
// names), ddddd (short date), dddddd (long date), h/hh, n/nn, s/ss, z/zzz, am/pm, a/p,
// ampm (12-hour clock and the settings' AM/PM texts), c (short date and long time, time
// left out at midnight), t (short time), tt (long time), "/" and ":" (the settings'
// separators), '...' and "..." (literal text); any other character is copied.

#include <string>
#include <string_view>

#include "model/datetime.h"
#include "model/format_settings.h"

namespace quern {

std::string FormatDateTime(std::string_view format, TDateTime dt,
                           const TFormatSettings& fs = DefaultFormatSettings());
// Appends to out without other allocations: the data-file writer's hot path.
void AppendFormatDateTime(std::string& out, std::string_view format, TDateTime dt,
                          const TFormatSettings& fs = DefaultFormatSettings());

std::string DateToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());

// Parsers. A date is two or three numbers separated by fs.DateSeparator in the y/m/d
// order of fs.ShortDateFormat (two numbers: month and day of the current year; a year of
// one or two digits is placed in the century window around the current year). A time is
// hour[:minute[:second[<fs.DecimalSeparator or .>fraction]]] with an optional AM/PM (also
// the settings' AM/PM texts), the hour alone only with AM/PM. A date-time is a date, blanks
// and an optional time, or a time alone (date 0). Leading and trailing blanks are
// allowed, anything else left over is not. The Str... forms throw EConvertError.
bool TryStrToDate(std::string_view s, TDateTime& out,
                  const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& out,
                  const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out,
                      const TFormatSettings& fs = DefaultFormatSettings());
// The order in which those parsers read a date of three numbers, with fs's date
// separator: "dd.mm.yy", "mm.dd.yy" or "yy.mm.dd".
std::string DateReadOrder(const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s,
                        const TFormatSettings& fs = DefaultFormatSettings());

} // namespace quern
