// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

namespace quern {

// Memory address in a reply: after the first "=", slices (2,2), (4,2), (6,2) as
// hexadecimal bytes a, b, c give a * 65536 + b * 256 + c ("@P=$01A2B3" gives 0x01A2B3).
std::int32_t AddressFromReply(std::string_view reply);

}  // namespace quern
