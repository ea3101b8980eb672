// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// State code of an NB-IoT logger.
enum TStatus97 : std::uint8_t {
    pError,  // unreadable
    p00,     // off
    p01,     // waiting for the paperclip
    p02,     // active
};

}  // namespace quern
