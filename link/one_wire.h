// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 1-Wire helpers of the link: the Dallas/Maxim CRC-8 (x^8 + x^5 + x^4 + 1, initial 0)
// over any bytes, and the identity forms of model/rom_id.h for a ShortID.
#include <cstdint>
#include <span>
#include <string>

#include "link/link_types.h"

namespace quern {

std::uint8_t OneWireCrc8(std::span<const std::uint8_t> bytes);
// CRC of an identity: byte 0, then bytes 6, 5, 4, 3, 2, 1 (compared with byte 7).
std::uint8_t OneWireIdCrc(const ShortID& id);
std::string OneWireIdText(const ShortID& id);

}  // namespace quern
