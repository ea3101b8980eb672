// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/mode_text.h"

#include <stdexcept>

namespace quern {

std::uint8_t ModeFromIndex(int index) {
    switch (index) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 8;
        case 5:
        case -1: return 0;
        default: throw std::runtime_error("Wrong measurement mode");
    }
}

std::string ModeText(std::uint8_t code) {
    std::string prefix;
    std::uint8_t mode = code;
    if (code > 128) {
        prefix = "Off ";
        mode = code & 0x0F;
    }
    switch (mode) {
        case 0: return prefix + "Hourly";
        case 1: return prefix + "Basic";
        case 2: return prefix + "Meteo";
        case 3: return prefix + "Smart";
        case 4: return prefix + "Intensive";
        case 8: return prefix + "Experiment";
        case 40: return "Varnek";
        default: return "Unknown";
    }
}

}  // namespace quern
