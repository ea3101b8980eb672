// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string_view>

#include "model/format_settings.h"
#include "model/mereni.h"

namespace quern {

// Fields a data line needs: idx;date;gtm;t1;t2;t3;hum;mvs.
inline constexpr std::size_t kViewerLineFields = 8;

// Reads one data-file line into m (reused from line to line): date-time with the
// file's settings (a value of 3000 or less keeps the previous dateTime, for the graph),
// gtm, t1..t3 (-100.0 when not a number, "," or "." as decimal point), hum, mvs and,
// with more than 8 fields, ErFlag; idx is not read. The date parts follow the line's
// own date; a date that cannot be read (or a time alone) leaves them 0 (no date,
// HasDate). `own` receives the line's own date-time, 0 when it has none. Returns the number
// of fields; with fewer than 2 nothing changes. The process-wide decimal separator is
// never touched.
std::size_t ParseViewerLine(std::string_view line, const TFormatSettings& fs, TMereni& m,
                            TDateTime* own = nullptr);

}  // namespace quern
