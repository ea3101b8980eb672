// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "model/format_settings.h"
#include "model/mereni.h"

namespace quern {

// Reads a data-file line (idx;[serial;]date;gtm;t1;t2;t3;hum;mvs[;ErFlag]) back into M:
// the field separator is detected, the date is read with fs (the program's date format
// unless the file's own is given; 0 when it does not parse), numbers that do not parse get their defaults (temperatures
// -100.0, others 0); idx is not read. An ErFlag above 255 raises ERangeError. Returns the
// decimal separator the temperatures were written with ('.' unless one has ","), so a
// caller can follow the file; the process-wide separator is not changed.
char ParseDataFileLine(std::string_view line, TMereni& M, bool hasSerialColumn,
                       const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace quern
