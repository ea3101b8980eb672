// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/device_type.h"

#include <array>

namespace quern {

std::string_view DeviceTypeName(TDeviceType t) {
    static constexpr std::array<std::string_view, kDeviceTypeCount> kNames = {
        "dUnknown", "dQuern3", "dQuern4", "dVarnek", "dTermoChron", "dAD", "dAdMicro", "d97"};
    const auto i = static_cast<std::size_t>(t);
    return i < kNames.size() ? kNames[i] : std::string_view("?");
}

}  // namespace quern
