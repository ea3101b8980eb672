// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// Outcome of the adapter hardware check.
enum THwEr : std::uint8_t {
    tmOK,
    tmNotFound,   // no adapter
    tmNotSerial,  // adapter found but its serial number cannot be read
};

}  // namespace quern
