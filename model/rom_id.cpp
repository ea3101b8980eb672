// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/rom_id.h"

#include <array>

#include <fmt/format.h>

namespace quern {

namespace {

// Table of the reflected polynomial x^8 + x^5 + x^4 + 1 (0x8C).
constexpr std::array<std::uint8_t, 256> MakeCrcTable() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0x8C) : static_cast<std::uint8_t>(crc >> 1);
        }
        table[static_cast<std::size_t>(i)] = crc;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

}  // namespace

std::string RomIdText(std::span<const std::uint8_t, 8> id) {
    return fmt::format("{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}*{:02X}", id[0], id[1], id[2],
                       id[3], id[4], id[5], id[6], id[7]);
}

std::uint8_t RomIdCrc(std::span<const std::uint8_t, 8> id) {
    std::uint8_t crc = kCrcTable[id[0]];
    for (int i = 6; i >= 1; --i) {
        crc = kCrcTable[static_cast<std::uint8_t>(crc ^ id[static_cast<std::size_t>(i)])];
    }
    return crc;
}

}  // namespace quern
