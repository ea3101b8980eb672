// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/row_node.h"

#include <cmath>

#include "calibration/averages.h"

namespace quern {

double RoundToDecimals(double v, int digits) {
  // Rows are rounded by the hundred thousand: no pow for the usual digits.
  static constexpr double kPowers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  const double factor = digits >= 0 && digits < 5 ? kPowers[digits] : std::pow(10.0, digits);
  return std::nearbyint(v * factor) / factor;
}

RRowNode MakeRow(const TMereni& m, std::int32_t pkey) {
  RRowNode r;
  r.pkey = pkey;
  r.datetime = m.dateTime;
  r.hum = m.hum;
  r.kind = m.DeviceType;
  r.t1 = RoundToDecimals(m.t1, 2);
  r.t2 = RoundToDecimals(m.t2, 2);
  r.t3 = RoundToDecimals(m.t3, 2);
  r.vol = -1.0;
  r.volPlus = -2.0;
  r.gtm = m.gtm;
  return r;
}

RRowNode MakeAvgRow(const RAvg& a, std::int32_t pkey) {
  RRowNode r;
  r.pkey = pkey;
  r.datetime = a.dateTime;
  r.hum = static_cast<std::int32_t>(std::nearbyint(a.AHUM));
  r.kind = a.DevType;
  r.t1 = RoundToDecimals(a.AT1, 2);
  r.t2 = RoundToDecimals(a.AT2, 2);
  r.t3 = RoundToDecimals(a.AT3, 2);
  r.mT1 = RoundToDecimals(a.mT1, 2);
  r.mT2 = RoundToDecimals(a.mT2, 2);
  r.mT3 = RoundToDecimals(a.mT3, 2);
  r.mHum = RoundToDecimals(a.mHum, 1);
  r.vol = -2.0;
  r.volPlus = -2.0;
  return r;
}

std::vector<RRowNode> FillRowsFromAll(const std::vector<TMereni>& list) {
  std::vector<RRowNode> rows;
  rows.reserve(list.size());
  for (const TMereni& m : list) rows.push_back(MakeRow(m, static_cast<std::int32_t>(rows.size())));
  return rows;
}

std::vector<RRowNode> FillRowsFromAvg(const std::vector<RAvg>& list) {
  std::vector<RRowNode> rows;
  rows.reserve(list.size());
  for (const RAvg& a : list) rows.push_back(MakeAvgRow(a, static_cast<std::int32_t>(rows.size())));
  return rows;
}

}  // namespace quern
