#pragma once
// Values a data file writes where a logger kind measured nothing (the TMPNan and HumNan
// settings, and -100 for a temperature that was not decoded): no measurement, so the
// archive keeps them as missing.
#include "model/mereni.h"

namespace quern::archive {

struct TPlaceholders {
  double temperature = -200;  // TMPNan
  double moisture = -200;     // HumNan
};

inline bool IsPlaceholderTemperature(double v, const TPlaceholders& p) {
  return v == p.temperature || v == kNoTemperature;
}
inline bool IsPlaceholderMoisture(double v, const TPlaceholders& p) { return v == p.moisture; }

}  // namespace quern::archive
