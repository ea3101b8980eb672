// SPDX-License-Identifier: GPL-3.0-or-later
// Clock texts: any reply decodes (parts 0 on failure) or raises ERangeError; the clock
// difference of whatever was read is always defined.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/clock_text.h"
#include "model/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char marker = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    quern::RDateTime r;
    try {
        quern::ExtractDateTime(text, marker, r);
    } catch (const quern::ERangeError&) {
        return 0;
    }
    const std::int32_t d = quern::ClockDifference(r, r);
    if (d < 0 || d > 259200) {
        __builtin_trap();
    }
    return 0;
}
