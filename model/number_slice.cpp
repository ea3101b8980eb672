// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/number_slice.h"

#include <charconv>
#include <cstdlib>

#include "model/decimal.h"

namespace quern {

std::string_view Slice(std::string_view text, int pos, int count) {
    if (count <= 0) {
        return {};
    }
    const std::int64_t start = pos < 1 ? 0 : static_cast<std::int64_t>(pos) - 1;
    if (start >= static_cast<std::int64_t>(text.size())) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

bool TryParseDec(std::string_view text, std::int64_t& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() ||
        value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

bool TryParseHex(std::string_view text, std::uint32_t& out) {
    if (text.empty()) {
        return false;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

std::uint8_t DecByte(std::string_view text, int pos, int count) {
    std::int64_t v = 0;
    if (!TryParseDec(Slice(text, pos, count), v)) {
        return 0;  // "Cannot convert %s [%d,%d] to byte" is not shown
    }
    return RangeChecked<std::uint8_t>(v);
}

std::uint8_t HexByte(std::string_view text, int pos, int count) {
    std::uint32_t v = 0;
    if (!TryParseHex(Slice(text, pos, count), v)) {
        return 0;
    }
    return RangeChecked<std::uint8_t>(v);
}

std::int32_t HexInt(std::string_view text, int pos, int count) {
    std::uint32_t v = 0;
    return TryParseHex(Slice(text, pos, count), v) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t DecYear(std::string_view text, int pos, int count) {
    std::int64_t v = 0;
    if (!TryParseDec(Slice(text, pos, count), v)) {
        return 2000;
    }
    return RangeChecked<std::int32_t>(v);
}

std::int32_t IntFromTextOrHex(std::string_view text) {
    std::int32_t dec = 0;
    if (TryStrToInt(text, dec)) {
        return dec;
    }
    std::uint32_t hex = 0;
    return TryParseHex(text, hex) ? static_cast<std::int32_t>(hex) : 0;
}

std::string ZeroPad(std::int64_t value, int width) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

}  // namespace quern
