// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/text.h"

namespace quern {

// Region that selects the firmware download source.
enum TCountry : std::uint8_t {
    tUnknown,  // not yet determined
    tChina,    // the English country name of the locale, lower-cased, is "china"
    tEurope,   // any other country
};

struct rCountry {
    Text countryCode;
    Text countryDefault;
    Text countryName;
};

}  // namespace quern
