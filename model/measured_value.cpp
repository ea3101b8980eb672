// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/measured_value.h"

#include <cmath>

namespace quern {

namespace {

bool HasColumn(TDeviceType kind, TValueColumn column) {
  switch (kind) {
    case dTermoChron:
      return column == TValueColumn::t1;
    case dAD:
    case dAdMicro:
      return column == TValueColumn::t1 || column == TValueColumn::hum;
    case dUnknown:
    case dQuern3:
    case dQuern4:
    case dVarnek:
    case d97:
      return true;
  }
  return true;
}

}  // namespace

bool IsMeasurement(TDeviceType kind, TValueColumn column, double value) {
  if (!std::isfinite(value) || !HasColumn(kind, column)) return false;
  if (column != TValueColumn::hum) return value >= kLowestTemperature && value < kHighestTemperature;
  switch (kind) {
    case dAD: return value >= 0 && value <= 0xFFFF;  // the 16-bit A/D count
    case dAdMicro: return true;                      // micrometres from the A/D count
    default: return value >= 0 && value <= kHighestMoistureCount;
  }
}

}  // namespace quern
