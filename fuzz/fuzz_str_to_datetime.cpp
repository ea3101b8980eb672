// SPDX-License-Identifier: GPL-3.0-or-later
// Date-time and number parsers over arbitrary text: no crash, and whatever parses formats
// back without error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/decimal.h"
#include "model/errors.h"
#include "model/format_datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quern;
    if (size == 0) return 0;
    // The first byte picks the settings, the rest is the text.
    const std::uint8_t mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    TFormatSettings fs;
    static const char* const orders[] = {"yyyy.mm.dd", "dd.mm.yyyy", "mm/dd/yyyy", "d/m/yy"};
    fs.ShortDateFormat = orders[mode & 3];
    fs.DateSeparator = (mode & 4) != 0 ? '/' : '.';
    fs.DecimalSeparator = (mode & 8) != 0 ? ',' : '.';

    TDateTime dt = 0;
    if (TryStrToDateTime(text, dt, fs)) (void)FormatDateTime("c yyyy mmmm dddd hh:nn:ss.zzz ampm", dt, fs);
    if (TryStrToDate(text, dt, fs)) (void)DateToStr(dt, fs);
    if (TryStrToTime(text, dt, fs)) (void)TimeToStr(dt, fs);
    // The text as a format string.
    (void)FormatDateTime(text, 45429.5123, fs);

    double v = 0;
    if (TryStrToFloat(text, v, fs.DecimalSeparator)) {
        std::string s = FloatToStr(v, fs.DecimalSeparator);
        double back = 0;
        if (!TryStrToFloat(s, back, fs.DecimalSeparator)) __builtin_trap();
        (void)FormatFixed(v, mode >> 4, fs.DecimalSeparator);
        (void)FormatFloat("#,##0.00;(0.0);'zero'", v, fs.DecimalSeparator);
        try {
            (void)DecodeDateTime(v);
        } catch (const EConvertError&) {
        }
    }
    std::int64_t n = 0;
    (void)TryStrToInt64(text, n);
    (void)FormatFloat(text, 1234.5678, ',');
    return 0;
}
