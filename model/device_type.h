// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string_view>

namespace quern {

// Kind of logger. The ordinals reach the data files through `mvs` (200 + ordinal), so
// the order of the members must never change.
enum TDeviceType : std::uint8_t {
    dUnknown,
    dQuern3,
    dQuern4,  // also the kind of an unrecognised serial number
    dVarnek,
    dTermoChron,
    dAD,
    dAdMicro,
    d97,
};

inline constexpr int kDeviceTypeCount = 8;

// The `mvs` status a record of this kind carries in a data file.
constexpr std::int32_t MvsOfDeviceType(TDeviceType t) { return 200 + static_cast<std::int32_t>(t); }

// Member name, as in logs ("dQuern4").
std::string_view DeviceTypeName(TDeviceType t);

}  // namespace quern
