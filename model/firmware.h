// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/device_type.h"
#include "model/text.h"

namespace quern {

// Identity and firmware version of a logger, or the version of a firmware file.
struct RFirmware {
    std::uint8_t Fw = 0;   // firmware version
    std::uint8_t Sub = 0;  // firmware sub-version
    std::uint8_t Hw = 0;   // hardware revision
    Text Serial;           // 8 characters
    bool Blocked = false;  // blocked mark "*!" present
    std::uint8_t jxaHw = 0;
    std::uint8_t jxaFw = 0;
    Text DeviceName;
    TDeviceType DeviceType = dUnknown;
    Text Striska;       // flag text after "^"
    Text FirmwareFile;  // path of the firmware file described
    Text Poznamka;      // remark after ";" on the file's first line
    bool Result = false;  // the firmware-file header was read completely
};

}  // namespace quern
