// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// Running statistics of a value shown by the main window.
struct TAvg {
    std::uint32_t Count = 0;
    std::uint16_t Min = 0;
    std::uint16_t Max = 0;
    std::uint16_t AvgVal = 0;
    std::uint16_t LastVal = 0;
    std::uint32_t Interval = 0;
    std::uint32_t LastTick = 0;
};

}  // namespace quern
