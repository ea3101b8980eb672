// SPDX-License-Identifier: GPL-3.0-or-later
// Current-measurement lines, for every device kind: decode, or raise EConvertError /
// ERangeError.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/data_line.h"
#include "model/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    quern::TMereni m;
    m.DeviceType = static_cast<quern::TDeviceType>(data[0] % quern::kDeviceTypeCount);
    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        quern::DecodeDataLine(line, m);
    } catch (const quern::EConvertError&) {
    } catch (const quern::ERangeError&) {
    }
    return 0;
}
