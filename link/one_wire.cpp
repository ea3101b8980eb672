// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/one_wire.h"

#include <array>

#include "model/rom_id.h"

namespace quern {

std::uint8_t OneWireCrc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t b : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ b) & 0x01) != 0;
      crc >>= 1;
      if (mix) crc ^= 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
      b >>= 1;
    }
  }
  return crc;
}

std::uint8_t OneWireIdCrc(const ShortID& id) { return RomIdCrc(id); }

std::string OneWireIdText(const ShortID& id) { return RomIdText(id); }

}  // namespace quern
