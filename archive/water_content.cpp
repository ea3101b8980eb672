// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/water_content.h"

#include "calibration/calib.h"

namespace quern::archive {

std::optional<TWaterContent> TWaterContent::Of(const TLogger& l) {
  if (!l.soilA || !l.soilB || !l.soilC || (l.kind != dQuern3 && l.kind != dQuern4)) return std::nullopt;
  TWaterContent w;
  w.calib_ = std::make_shared<TCalib>();
  w.calib_->A = *l.soilA;
  w.calib_->B = *l.soilB;
  w.calib_->C = *l.soilC;
  return w;
}

double TWaterContent::Percent(double moistureCount) const {
  TMereni m;
  m.hum = static_cast<std::int32_t>(moistureCount);
  calib_->conv_mereni(m);
  return m.v_full * 100.0;
}

}  // namespace quern::archive
