// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "model/datetime.h"
#include "model/mereni.h"

namespace quern {

struct RAvg;

// The data of one row of the viewer's table: a measurement or a window average.
// The integers first: a full memory holds half a million rows, so padding counts.
struct RRowNode {
  std::int32_t pkey = 0;  // 0-based row number
  std::int32_t hum = 0;   // average rows: mean count rounded to the nearest integer
  std::int32_t gtm = 0;   // the measurement's clock zone (measurement rows only)
  TDeviceType kind = dUnknown;  // of the logger: which values are measurements
  TDateTime datetime = 0;
  double t1 = 0, t2 = 0, t3 = 0;  // rounded to 2 decimals
  double vol = -1.0;      // percent; -1 measurement / -2 average row until calibrated
  double mT1 = 0, mT2 = 0, mT3 = 0;  // medians, 2 decimals (average rows)
  double mHum = 0;        // median count, 1 decimal (average rows)
  double volPlus = -2.0;  // shifted-zero volume in percent; -2 until calibrated
};

// v rounded to the given number of decimals, halves to even as the platform's Round.
double RoundToDecimals(double v, int digits);

// A measurement row / an average row with the given row number.
RRowNode MakeRow(const TMereni& m, std::int32_t pkey);
RRowNode MakeAvgRow(const RAvg& a, std::int32_t pkey);

// The table rows of a measurement list / of finished averages, in order.
std::vector<RRowNode> FillRowsFromAll(const std::vector<TMereni>& list);
std::vector<RRowNode> FillRowsFromAvg(const std::vector<RAvg>& list);

}  // namespace quern
