// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace quern {

// Mode code of an entry of the mode list shown to the user (-1, no selection, gives 0).
// Any other index raises std::runtime_error "Wrong measurement mode".
std::uint8_t ModeFromIndex(int index);

// "Hourly", "Basic", "Meteo", "Smart", "Intensive", "Experiment", "Varnek" or "Unknown";
// codes above 128 (logging off) give "Off " and the text of their low four bits.
std::string ModeText(std::uint8_t code);

}  // namespace quern
