// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// One point of the moisture calibration polynomial.
struct TPoly {
    std::int32_t Tick = 0;
    double PolyRes = 0;
    double Troj = 0;
};

}  // namespace quern
