// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/data_file_line.h"

#include <vector>

#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/float_any_sep.h"
#include "model/format_datetime.h"
#include "model/number_slice.h"

namespace quern {

namespace {

std::int32_t DecOrZero(std::string_view s) {
    std::int32_t v = 0;
    return TryStrToInt(s, v) ? v : 0;
}

}  // namespace

char ParseDataFileLine(std::string_view line, TMereni& M, bool hasSerialColumn, const TFormatSettings& fs) {
    thread_local std::vector<std::string_view> fields;
    SplitFields(line, DetectFieldSeparator(line), fields);
    char sep = '.';
    if (fields.size() <= 1) {
        return sep;
    }
    // A short line gives the defaults of its missing fields.
    const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };

    std::size_t c = 1;
    if (hasSerialColumn) {
        M.serial = field(1);
        c = 2;
    }

    TDateTime dt = 0;
    TDateTimeFields parts = DecodeDateTime(0.0);
    if (TryStrToDateTime(field(c), dt, fs)) {
        try {
            parts = DecodeDateTime(dt);
        } catch (const EConvertError&) {
            dt = 0;  // parsed, but past the last representable millisecond
        }
    } else {
        dt = 0;
    }
    M.dateTime = dt;
    M.year = static_cast<std::uint16_t>(parts.year);
    M.month = static_cast<std::uint8_t>(parts.month);
    M.day = static_cast<std::uint8_t>(parts.day);
    M.hh = static_cast<std::uint8_t>(parts.hour);
    M.mm = static_cast<std::uint8_t>(parts.minute);
    M.ss = static_cast<std::uint8_t>(parts.second);

    M.gtm = DecOrZero(field(c + 1));

    double* const temps[] = {&M.t1, &M.t2, &M.t3};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!TryParseFloatAnySep(field(c + 2 + i), *temps[i], sep)) {
            *temps[i] = kNoTemperature;
        }
    }

    M.hum = DecOrZero(field(c + 5));
    M.mvs = DecOrZero(field(c + 6));
    M.ErFlag = 0;
    std::int32_t flag = 0;
    if (fields.size() > 9 && TryStrToInt(field(c + 7), flag)) {
        M.ErFlag = RangeChecked<std::uint8_t>(flag);
    }
    return sep;
}

}  // namespace quern
