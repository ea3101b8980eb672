// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/measured_value.h"

#include <limits>

#include <gtest/gtest.h>

#include "model/mereni.h"

namespace quern {
namespace {

TEST(IsMeasurement, PlaceholdersMissingSensorsAndImpossibleValues) {
  using C = TValueColumn;
  struct Case {
    TDeviceType kind;
    C column;
    double value;
    bool measured;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {dQuern4, C::t1, 21.5, true},
      {dQuern4, C::t3, -12.25, true},
      {dQuern4, C::t2, kNoTemperature, false},  // not decoded (Varnek records, unreadable fields)
      {dVarnek, C::t1, kNoTemperature, false},
      {dQuern4, C::t1, -200, false},            // the default placeholder for absent sensors
      {dQuern3, C::t1, 1e308, false},           // no sensor gives these
      {dQuern3, C::t1, -99999999999999999999.0, false},
      {dQuern4, C::t1, nan, false},
      {dQuern4, C::t1, 127.9375, true},         // the 12-bit word's ends
      {dQuern4, C::t1, -80, true},
      {dQuern4, C::hum, 0, true},
      {dQuern4, C::hum, 4095, true},
      {dVarnek, C::hum, 1603, true},
      {dQuern4, C::hum, -200, false},
      {dQuern4, C::hum, 70000, false},
      {dTermoChron, C::t1, 21, true},           // one sensor, no moisture
      {dTermoChron, C::t2, 21, false},
      {dTermoChron, C::hum, 0, false},
      {dAD, C::hum, 40000, true},               // the 16-bit A/D count
      {dAD, C::t3, 20, false},
      {dAdMicro, C::hum, -350, true},           // micrometres may be negative
      {d97, C::t2, 5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsMeasurement(c.kind, c.column, c.value), c.measured)
        << DeviceTypeName(c.kind) << " column " << static_cast<int>(c.column) << " value " << c.value;
}

}  // namespace
}  // namespace quern
