// SPDX-License-Identifier: GPL-3.0-or-later
// Logger headers and firmware-file first lines: any text decodes or raises ERangeError.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/errors.h"
#include "model/firmware_file.h"
#include "model/header_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quern::RFirmware f;
    try {
        quern::DecodeHeader(text, f);
        if (f.Serial.size() > 8) {
            __builtin_trap();
        }
    } catch (const quern::ERangeError&) {
    }
    try {
        quern::DecodeFirmwareLine(text, f);
    } catch (const quern::ERangeError&) {
    }
    return 0;
}
