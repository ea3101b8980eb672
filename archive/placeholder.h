// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers a data file carries where a kind measured nothing (the TMPNan and HumNan
// settings): what the archive writes for a missing value when it hands a series to the
// viewer. Which values are measurements at all: IsMeasurement (model/measured_value.h).
#include <cstdint>

namespace quern::archive {

struct TPlaceholders {
  double temperature = -200;  // TMPNan
  double moisture = -200;     // HumNan
};

}  // namespace quern::archive
