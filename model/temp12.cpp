// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/temp12.h"

#include <fmt/format.h>

#include "model/errors.h"

namespace quern {

double DecodeTemp12(std::uint16_t raw) {
    if (raw >= 4096) {
        throw ERangeError(fmt::format("Range check error: sensor word {:X} has more than 12 bits", raw));
    }
    const int value = (raw & 0x800) != 0 ? static_cast<int>(raw) - 4096 : static_cast<int>(raw);
    return value / 16.0;
}

}  // namespace quern
