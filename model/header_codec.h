// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

#include "model/firmware.h"

namespace quern {

// Fw, Sub, Hw to 0, Serial empty, Blocked false.
void ClearFirmware(RFirmware& F);

// Decodes a logger header such as "KVR4 ^1F%01.30&02#12345678*!" into F: device name and
// kind, flag text, firmware version, hardware revision, serial number and blocked mark.
// A version or hardware slice that is not a number raises ERangeError.
void DecodeHeader(std::string_view header, RFirmware& F);

}  // namespace quern
