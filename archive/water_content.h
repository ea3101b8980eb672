// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The volumetric water content of a soil logger's raw moisture counts, by the soil
// coefficients stored with the logger (so it does not change when the profile file does).
#include <memory>
#include <optional>

#include "archive/archive.h"

namespace quern {
class TCalib;
}

namespace quern::archive {

class TWaterContent {
 public:
  // Nothing for a logger without a soil, or of a kind other than KVR3 and KVR4.
  static std::optional<TWaterContent> Of(const TLogger& logger);
  // Percent, never negative.
  double Percent(double moistureCount) const;

 private:
  std::shared_ptr<TCalib> calib_;
};

}  // namespace quern::archive
