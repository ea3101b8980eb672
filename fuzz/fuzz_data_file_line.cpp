// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file lines, with and without the serial column: read with defaults, or raise
// ERangeError for an error flag that does not fit; the decimal separator of the process
// never changes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/data_file_line.h"
#include "model/decimal.h"
#include "model/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool serialColumn = (data[0] & 1) != 0;
    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
    const char before = quern::DecimalSeparator();
    quern::TMereni m;
    try {
        const char sep = quern::ParseDataFileLine(line, m, serialColumn);
        if (sep != '.' && sep != ',') {
            __builtin_trap();
        }
    } catch (const quern::ERangeError&) {
    }
    if (quern::DecimalSeparator() != before) {
        __builtin_trap();
    }
    return 0;
}
