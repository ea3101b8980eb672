// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quern {

// 1-Wire ROM id (byte 0 family, bytes 1 to 6 serial, byte 7 CRC) as XX-XXXXXXXXXXXX*XX.
std::string RomIdText(std::span<const std::uint8_t, 8> id);
// Dallas/Maxim CRC-8 over byte 0 and then bytes 6 down to 1 (the serial is kept in
// reverse wire order); a valid id has it in byte 7.
std::uint8_t RomIdCrc(std::span<const std::uint8_t, 8> id);

}  // namespace quern
