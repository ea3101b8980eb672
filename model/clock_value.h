// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/text.h"

namespace quern {

// A clock value read from a logger or adapter reply.
struct RDateTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hh = 0;
    std::uint16_t mm = 0;
    std::uint16_t ss = 0;
    std::int32_t timezone = 0;  // signed hours; -99 when it could not be read
    bool Result = false;        // all date and time parts and the zone were read
    Text Rep;                   // the reply text
    Text Msg;                   // error text of the last part that could not be read
};

}  // namespace quern
