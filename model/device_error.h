// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// Sensor error class found while reading the logger state.
enum TDeviceError : std::uint8_t {
    dOK,
    dError,
    dAdError,
    dTermoError,  // a temperature sensor failed
    dHumError,    // the moisture sensor failed
};

}  // namespace quern
