// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a value of a data column is a measurement. Loggers and the program write
// placeholders where a kind has no value (-100 for a temperature a record does not carry,
// the configured "no value" numbers, -200 by default, for sensors a kind lacks), and a
// damaged file may hold numbers no sensor gives. Such values stay in the files as
// written; they are never drawn, averaged, shown in the table or put on an axis range.
#include "model/device_type.h"

namespace quern {

enum class TValueColumn : std::uint8_t { t1, t2, t3, hum };

// The temperatures the loggers' sensors give (their 12-bit words span -128 .. +128 °C;
// below -80 the dataset checks already call a value suspect).
inline constexpr double kLowestTemperature = -80.0;
inline constexpr double kHighestTemperature = 128.0;
// The largest moisture count; above it the decoder flags an overflow.
inline constexpr double kHighestMoistureCount = 0xFFFE;

// True when `value` in `column` of a file of logger kind `kind` is a measurement: the
// kind has that sensor, and the value lies within what it can give.
bool IsMeasurement(TDeviceType kind, TValueColumn column, double value);

}  // namespace quern
