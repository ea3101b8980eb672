// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// 12-bit two's complement sensor word in 1/16 °C (0x190 is 25.0, 0x800 is -128.0). A
// word of 4096 or more raises ERangeError.
double DecodeTemp12(std::uint16_t raw);

}  // namespace quern
