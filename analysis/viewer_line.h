#pragma once
#include <string_view>

#include "model/format_settings.h"
#include "model/mereni.h"

namespace quern {

// Fields a data line needs: idx;date;gtm;t1;t2;t3;hum;mvs.
inline constexpr std::size_t kViewerLineFields = 8;

// Reads one data-file line into m (reused from line to line): date-time with the
// file's settings (a value of 3000 or less keeps the previous one), gtm, t1..t3 (-100.0
// when not a number, "," or "." as decimal point), hum, mvs and, with more than 8
// fields, ErFlag; idx is not read. Returns the number of fields; with fewer than 2
// nothing changes. The process-wide decimal separator is never touched.
std::size_t ParseViewerLine(std::string_view line, const TFormatSettings& fs, TMereni& m);

}  // namespace quern
