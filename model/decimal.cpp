// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/decimal.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "model/errors.h"

namespace quern {
namespace {

std::atomic<char> gDecimalSeparator{'.'};

constexpr int GeneralPrecision = 15;
constexpr int MaxDecimals = 18;

// Significant digits without trailing zeros and the exponent E of 0.DIGITS x 10^E.
struct Decimal {
    char digits[24];
    int count = 0;
    int exponent = 0;
};

Decimal ToDecimal15(double a) // a > 0, finite
{
    Decimal d;
    char buf[40];
    // Shortest round-trip digits are what rounding to 15 digits gives whenever they are 15
    // digits or fewer; only longer ones need the rounding.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const char* e = std::find(buf, r.ptr, 'e');
    int mantissaDigits = static_cast<int>(e - buf) - (e - buf > 1 ? 1 : 0);
    if (mantissaDigits > GeneralPrecision) {
        r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific,
                          GeneralPrecision - 1);
        e = std::find(buf, r.ptr, 'e');
    }
    for (const char* p = buf; p != e; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    int exp10 = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, r.ptr, exp10);
    d.exponent = exp10 + 1;
    return d;
}

void AppendNonFinite(std::string& out, double v)
{
    if (std::isnan(v))
        out += "NAN";
    else
        out += v < 0 ? "-INF" : "INF";
}

// Rounds |v| to `decimals` places into out as plain digits with '.', ties away from zero.
void AppendFixedAbs(std::string& out, double a, int decimals)
{
    // Fast path: below 2^32 the scaled value is off by less than 1e-6, so away from a
    // half the nearest whole number is the correctly rounded result.
    static constexpr double powers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals <= 9) {
        const double x = a * powers[decimals];
        if (x < 4294967296.0) {
            const double whole = std::floor(x);
            const double frac = x - whole;
            if (std::fabs(frac - 0.5) > 1e-6) {
                const auto n = static_cast<std::uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf, n);
                const auto len = static_cast<int>(r.ptr - buf);
                if (len > decimals)
                    out.append(buf, static_cast<std::size_t>(len - decimals));
                else
                    out += '0';
                if (decimals > 0) {
                    out += '.';
                    out.append(static_cast<std::size_t>(std::max(0, decimals - len)), '0');
                    const int from = std::max(0, len - decimals);
                    out.append(buf + from, static_cast<std::size_t>(len - from));
                }
                return;
            }
        }
    }
    // A tie needs an exact decimal expansion ending in 5 one place further, which only a
    // value with at most decimals+1 binary fraction digits has; that expansion prints exactly.
    const double scaled = std::ldexp(a, decimals + 1);
    if (scaled == std::trunc(scaled) && a < 1e17) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + 1);
        if (r.ptr[-1] == '5') {
            std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf - 1));
            if (decimals == 0) digits.remove_suffix(1); // the '.'
            const std::size_t start = out.size();
            out += digits;
            // Add one unit in the last place.
            std::size_t i = out.size();
            while (i > start) {
                --i;
                if (out[i] == '.') continue;
                if (out[i] != '9') {
                    ++out[i];
                    return;
                }
                out[i] = '0';
            }
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(start), '1');
            return;
        }
    }
    fmt::format_to(std::back_inserter(out), "{:.{}f}", a, decimals);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Integer text of a type `bits` wide; see the header for the rules.
bool ParseInteger(std::string_view s, int bits, std::int64_t& out)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool hex = false;
    if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    const std::uint64_t limit =
        hex ? (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1)
            : (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
    const unsigned base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (char c : s) {
        const int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return false;
        if (value > (limit - static_cast<unsigned>(digit)) / base) return false;
        value = value * base + static_cast<unsigned>(digit);
    }
    // Two's complement of the type's width: hexadecimal may use the sign bit.
    const std::uint64_t bitsValue = negative ? 0 - value : value;
    out = bits == 32 ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(bitsValue))}
                     : static_cast<std::int64_t>(bitsValue);
    return true;
}

[[noreturn]] void ThrowNotInteger(std::string_view s)
{
    throw EConvertError(fmt::format("'{}' is not a valid integer value", s));
}

} // namespace

char DecimalSeparator()
{
    return gDecimalSeparator.load(std::memory_order_relaxed);
}

void SetDecimalSeparator(char sep)
{
    gDecimalSeparator.store(sep, std::memory_order_relaxed);
}

void AppendFloatToStr(std::string& out, double v, char sep)
{
    if (!std::isfinite(v)) {
        AppendNonFinite(out, v);
        return;
    }
    if (v == 0) {
        out += '0';
        return;
    }
    if (v < 0) out += '-';
    const double a = std::fabs(v);
    // Fast path for values with at most four decimals (every logger temperature): when
    // a x 10^4 is a whole number n below 10^15, n / 10^4 is a's 15-digit rounding.
    if (a < 1e11 && a >= 1e-4) {
        const double scaled = a * 1e4;
        if (scaled == std::floor(scaled)) {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(scaled));
            const auto len = static_cast<int>(r.ptr - buf);
            int fracEnd = len;
            while (fracEnd > len - 4 && buf[fracEnd - 1] == '0') --fracEnd;
            if (len > 4)
                out.append(buf, static_cast<std::size_t>(len - 4));
            else
                out += '0';
            if (fracEnd > len - 4) {
                out += sep;
                out.append(static_cast<std::size_t>(std::max(0, 4 - len)), '0');
                const int from = std::max(0, len - 4);
                out.append(buf + from, static_cast<std::size_t>(fracEnd - from));
            }
            return;
        }
    }
    const Decimal d = ToDecimal15(a);
    if (d.exponent > GeneralPrecision || d.exponent < -3) {
        out += d.digits[0];
        if (d.count > 1) {
            out += sep;
            out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
        }
        out += 'E';
        AppendInt(out, d.exponent - 1);
        return;
    }
    if (d.exponent <= 0) {
        out += '0';
        out += sep;
        out.append(static_cast<std::size_t>(-d.exponent), '0');
        out.append(d.digits, static_cast<std::size_t>(d.count));
        return;
    }
    const int intDigits = std::min(d.exponent, d.count);
    out.append(d.digits, static_cast<std::size_t>(intDigits));
    out.append(static_cast<std::size_t>(d.exponent - intDigits), '0');
    if (d.count > d.exponent) {
        out += sep;
        out.append(d.digits + d.exponent, static_cast<std::size_t>(d.count - d.exponent));
    }
}

std::string FloatToStr(double v, char sep)
{
    std::string s;
    AppendFloatToStr(s, v, sep);
    return s;
}

std::string FloatToStr(double v)
{
    return FloatToStr(v, DecimalSeparator());
}

void AppendFloat(std::string& out, double v, int decimals, char sep)
{
    if (!std::isfinite(v)) {
        AppendNonFinite(out, v);
        return;
    }
    decimals = std::clamp(decimals, 0, MaxDecimals);
    const std::size_t start = out.size();
    out += '-';
    AppendFixedAbs(out, std::fabs(v), decimals);
    bool zero = true;
    for (std::size_t i = start + 1; i < out.size(); ++i) {
        if (out[i] == '.')
            out[i] = sep;
        else if (out[i] != '0')
            zero = false;
    }
    if (!std::signbit(v) || zero) out.erase(start, 1);
}

std::string FormatFixed(double v, int decimals, char sep)
{
    std::string s;
    AppendFloat(s, v, decimals, sep);
    return s;
}

std::string FormatFloat(std::string_view pattern, double v, char sep)
{
    // Sections split at ';' outside quotes.
    std::string_view sections[3];
    int sectionCount = 0;
    {
        std::size_t begin = 0;
        char quote = 0;
        for (std::size_t i = 0; i <= pattern.size(); ++i) {
            const char c = i < pattern.size() ? pattern[i] : ';';
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';' || i == pattern.size()) {
                if (sectionCount < 3) sections[sectionCount++] = pattern.substr(begin, i - begin);
                begin = i + 1;
            }
        }
    }
    if (!std::isfinite(v)) {
        std::string s;
        AppendNonFinite(s, v);
        return s;
    }

    struct Layout {
        int intPlaces = 0, minInt = 0, maxFrac = 0, minFrac = 0;
        bool thousands = false, hasPoint = false;
    };
    auto layoutOf = [](std::string_view sec) {
        Layout l;
        char quote = 0;
        bool seenZero = false;
        for (char c : sec) {
            if (quote != 0) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '.' && !l.hasPoint) {
                l.hasPoint = true;
            } else if (c == '0' || c == '#') {
                if (l.hasPoint) {
                    ++l.maxFrac;
                    if (c == '0') l.minFrac = l.maxFrac;
                } else {
                    ++l.intPlaces;
                    seenZero = seenZero || c == '0';
                    if (seenZero) ++l.minInt;
                }
            } else if (c == ',' && !l.hasPoint) {
                l.thousands = true;
            }
        }
        return l;
    };
    auto digitsOf = [](double a, const Layout& l, std::string& intPart, std::string& frac) {
        std::string text;
        AppendFixedAbs(text, a, l.maxFrac);
        const std::size_t point = text.find('.');
        intPart = text.substr(0, point);
        frac = point == std::string::npos ? std::string() : text.substr(point + 1);
        while (static_cast<int>(frac.size()) > l.minFrac && frac.back() == '0') frac.pop_back();
        intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    };
    auto isZero = [](const std::string& i, const std::string& f) {
        return i.empty() && f.find_first_not_of('0') == std::string::npos;
    };

    std::string_view section = sections[0];
    bool addMinus = false;
    Layout layout = layoutOf(section);
    std::string intPart, frac;
    digitsOf(std::fabs(v), layout, intPart, frac);
    if (isZero(intPart, frac)) {
        if (sectionCount == 3 && !sections[2].empty()) section = sections[2];
    } else if (v < 0) {
        if (sectionCount >= 2 && !sections[1].empty())
            section = sections[1];
        else
            addMinus = true;
    }
    if (section.data() != sections[0].data()) {
        layout = layoutOf(section);
        digitsOf(std::fabs(v), layout, intPart, frac);
    }

    if (static_cast<int>(intPart.size()) < layout.minInt)
        intPart.insert(0, static_cast<std::size_t>(layout.minInt) - intPart.size(), '0');
    if (layout.thousands) {
        std::string grouped;
        for (std::size_t i = 0; i < intPart.size(); ++i) {
            if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ',';
            grouped += intPart[i];
        }
        intPart = grouped;
    }

    std::string out;
    if (addMinus) out += '-';
    char quote = 0;
    bool inFrac = false;
    int place = 0; // integer placeholders seen so far
    std::size_t fracPos = 0;
    for (char c : section) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '.' && !inFrac) {
            inFrac = true;
            if (place == 0) out += intPart; // pattern without integer places
            if (!frac.empty()) out += sep;
        } else if (c == '0' || c == '#') {
            if (inFrac) {
                if (fracPos < frac.size()) out += frac[fracPos++];
            } else {
                // Integer digits are right-aligned to the placeholders; surplus digits go to
                // the first one, and grouped digits all go there.
                const int surplus = static_cast<int>(intPart.size()) - layout.intPlaces;
                if (layout.thousands || surplus > 0) {
                    if (place == 0) out += intPart;
                } else {
                    const int index = place + surplus;
                    if (index >= 0) out += intPart[static_cast<std::size_t>(index)];
                }
                ++place;
            }
        } else if (c == ',' && !inFrac) {
            // grouping handled above
        } else {
            out += c;
        }
    }
    if (!inFrac && place == 0) out += intPart;
    return out;
}

void AppendInt(std::string& out, std::int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool TryStrToFloat(std::string_view s, double& out, char sep)
{
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // fast_float would also take "inf" and "nan"; a number starts with a digit or the point.
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == sep)) return false;
    double value = 0;
    const fast_float::parse_options options{fast_float::chars_format::general, sep};
    const auto r = fast_float::from_chars_advanced(s.data(), s.data() + s.size(), value, options);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value)) return false;
    out = negative ? -value : value;
    return true;
}

double StrToFloat(std::string_view s, char sep)
{
    double v = 0;
    if (!TryStrToFloat(s, v, sep))
        throw EConvertError(fmt::format("'{}' is not a valid floating point value", s));
    return v;
}

bool TryStrToFloat(std::string_view s, double& out)
{
    return TryStrToFloat(s, out, DecimalSeparator());
}

double StrToFloat(std::string_view s)
{
    return StrToFloat(s, DecimalSeparator());
}

bool TryStrToInt(std::string_view s, std::int32_t& out)
{
    std::int64_t v = 0;
    if (!ParseInteger(s, 32, v)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view s, std::int64_t& out)
{
    return ParseInteger(s, 64, out);
}

std::int32_t StrToInt(std::string_view s)
{
    std::int32_t v = 0;
    if (!TryStrToInt(s, v)) ThrowNotInteger(s);
    return v;
}

std::int64_t StrToInt64(std::string_view s)
{
    std::int64_t v = 0;
    if (!TryStrToInt64(s, v)) ThrowNotInteger(s);
    return v;
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t def)
{
    std::int32_t v = 0;
    return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def)
{
    std::int64_t v = 0;
    return TryStrToInt64(s, v) ? v : def;
}

std::string IntToHex(std::uint64_t v, int digits)
{
    return fmt::format("{:0{}X}", v, std::clamp(digits, 0, 32));
}

std::string IntToHex(std::uint32_t v, int digits)
{
    return IntToHex(std::uint64_t{v}, digits);
}

std::string IntToHex(std::int32_t v, int digits)
{
    return IntToHex(std::uint64_t{static_cast<std::uint32_t>(v)}, digits);
}

std::string IntToHex(std::int64_t v, int digits)
{
    return IntToHex(static_cast<std::uint64_t>(v), digits);
}

} // namespace quern
