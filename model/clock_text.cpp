// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/clock_text.h"

#include <cmath>

#include <fmt/format.h>

#include "model/number_slice.h"

namespace quern {

namespace {

struct ClockPart {
    int offset;  // from the marker
    int count;
    std::uint16_t RDateTime::*field;
    const char* message;
};

constexpr ClockPart kParts[] = {
    {1, 4, &RDateTime::year, "Cannot extract year from {}"},
    {6, 2, &RDateTime::month, "Cannot extract month from {}"},
    {9, 2, &RDateTime::day, "Cannot extract day from {}"},
    {12, 2, &RDateTime::hh, "Cannot extract hourse from {}"},
    {15, 2, &RDateTime::mm, "Cannot extract minutes from {}"},
    {18, 2, &RDateTime::ss, "Cannot extract seconds from {}"},
};

}  // namespace

void ExtractDateTime(std::string_view text, char marker, RDateTime& R) {
    for (const ClockPart& part : kParts) {
        R.*part.field = 0;
    }
    R.Result = true;
    R.Msg.clear();

    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) {
        // Nothing was read, so the clock is not valid.
        R.Result = false;
        R.Msg = fmt::format("cannot find {} in {}", marker, text);
        return;
    }
    const int p = static_cast<int>(at) + 1;

    for (const ClockPart& part : kParts) {
        const std::string_view slice = Slice(text, p + part.offset, part.count);
        std::int64_t v = 0;
        if (TryParseDec(slice, v)) {
            R.*part.field = RangeChecked<std::uint16_t>(v);
        } else {
            R.*part.field = 0;
            R.Msg = fmt::format(fmt::runtime(part.message), slice);
            R.Result = false;
        }
    }
    if (R.ss > 80) {
        R.ss = 0;
    }

    const std::string_view zone = Slice(text, p + 21, 2);
    std::int64_t z = 0;
    if (TryParseDec(zone, z)) {
        R.timezone = static_cast<std::int32_t>(z);
        if (Slice(text, p + 20, 1) == "-") {
            R.timezone = -R.timezone;
        }
    } else {
        // Stays -99 whatever the sign, so the mark of an unread zone is never lost.
        R.timezone = -99;
        R.Msg = fmt::format("cannot extract timezone from {}", zone);
        R.Result = false;
    }
}

TDateTime ClockToDateTime(const RDateTime& R) {
    TDateTime dt = 0;
    if (!TryEncodeDateTime(R.year, R.month, R.day, R.hh, R.mm, R.ss, 0, dt)) {
        return 0;
    }
    return dt;
}

std::int32_t ClockDifference(const RDateTime& A, const RDateTime& B) {
    const TDateTime a = ClockToDateTime(A);
    TDateTime b = 0;
    if (!TryEncodeDateTime(B.year, B.month, B.day, B.hh, B.mm, B.ss, 0, b)) {
        return 255;
    }
    // The sixtieth of a second keeps an exact whole second from truncating to one less.
    const double d = std::fabs(b - a + 1.0 / (24.0 * 60 * 60 * 60));
    if (d > 0 && d < 3) {
        return static_cast<std::int32_t>(d * 24 * 60 * 60);
    }
    return 0;
}

}  // namespace quern
