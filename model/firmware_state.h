// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quern {

// Result of a firmware check.
enum TFirmwareState : std::uint8_t {
    fwNone,           // not checked
    fwFileNotExists,  // no firmware file
    fwActual,         // the device runs the current firmware
    fwFlashedOK,
    fwFlashError,
    fwJxaBug,         // the adapter firmware has a known fault
    fw9Type,          // a special firmware build is in the device
};

}  // namespace quern
