// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Numbers cut out of logger replies. Positions are 1-based character positions; a slice
// (pos, count) is shorter, or empty, where the text ends earlier. Decimal reading accepts
// leading blanks and a sign; hexadecimal reading accepts digits only (either case, no
// prefix).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "model/errors.h"

namespace quern {

// Slice (pos, count), 1-based; positions below 1 start at the first character.
std::string_view Slice(std::string_view text, int pos, int count);

bool TryParseDec(std::string_view text, std::int64_t& out);
// Up to 32 bits of hexadecimal digits; longer values are not a number.
bool TryParseHex(std::string_view text, std::uint32_t& out);

// Stores a value into a narrower field; a value that does not fit raises ERangeError.
template <typename T>
T RangeChecked(std::int64_t value) {
    if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        throw ERangeError(fmt::format("Range check error: {} does not fit", value));
    }
    return static_cast<T>(value);
}

// Slice as decimal into a byte; 0 when it is not a number, ERangeError when it does not
// fit a byte.
std::uint8_t DecByte(std::string_view text, int pos, int count);
// Slice as hexadecimal into a byte; 0 when it is not a number, ERangeError when too big.
std::uint8_t HexByte(std::string_view text, int pos, int count);
// Slice as hexadecimal (32 bits, two's complement); 0 when it is not a number.
std::int32_t HexInt(std::string_view text, int pos, int count);
// Slice as decimal; 2000 when it is not a number.
std::int32_t DecYear(std::string_view text, int pos, int count);

// Decimal value; else the text read as hexadecimal; else 0.
std::int32_t IntFromTextOrHex(std::string_view text);

// Absolute value in decimal, left-padded with "0" to width (never cut).
std::string ZeroPad(std::int64_t value, int width);

}  // namespace quern
