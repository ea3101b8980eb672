// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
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

// What one line says, read without a TMereni, so that lines can be read side by side
// and applied in order afterwards: ParseViewerLine is ApplyViewerLine(ReadViewerLine).
struct TViewerLine {
  std::size_t fields = 0;
  TDateTime dateTime = 0;  // the line's own; 0 when it has none
  double t1 = 0, t2 = 0, t3 = 0;
  std::int32_t gtm = 0, hum = 0, mvs = 0;
  std::uint16_t year = 0;  // the date parts, 0 without a date
  std::uint8_t month = 0, day = 0, hh = 0, mm = 0, ss = 0;
  std::uint8_t ErFlag = 0;
};
TViewerLine ReadViewerLine(std::string_view line, const TFormatSettings& fs);
std::size_t ApplyViewerLine(const TViewerLine& line, TMereni& m, TDateTime* own = nullptr);

}  // namespace quern
