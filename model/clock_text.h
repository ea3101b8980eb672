// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

#include "model/clock_value.h"
#include "model/datetime.h"

namespace quern {

// Reads a clock text such as "=2024/05/17 12:34:56+02" after the first marker character:
// year, month, day, hour, minute, second and signed zone. A part that is not a number
// becomes 0 (zone -99), sets R.Msg and R.Result false. A text without the marker gives
// zero parts and R.Result false. R.Rep is not touched.
void ExtractDateTime(std::string_view text, char marker, RDateTime& R);

// R as a date-time; 0 when it is not a valid date and time.
TDateTime ClockToDateTime(const RDateTime& R);

// Unsigned difference between two clocks in whole seconds: 0 when three days or more
// apart, 255 when B is not a valid date and time.
std::int32_t ClockDifference(const RDateTime& A, const RDateTime& B);

}  // namespace quern
