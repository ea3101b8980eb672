// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Number texts: the one process-wide decimal separator of data lines, Delphi's general
// float form, fixed decimals, FormatFloat patterns, and the integer parsers.

#include <cstdint>
#include <string>
#include <string_view>

namespace quern {

// The process-wide decimal separator of data lines (default '.'). Thread-safe.
char DecimalSeparator();
void SetDecimalSeparator(char sep);

// General form: up to 15 significant digits, no trailing zeros, "0" for zero, no exponent
// unless the value needs more than 15 integer digits or is below 0.0001 ("1E20", "1E-5").
// NaN and infinities give "NAN", "INF", "-INF".
std::string FloatToStr(double v);           // process-wide separator
std::string FloatToStr(double v, char sep);
void AppendFloatToStr(std::string& out, double v, char sep);

// Fixed decimals, as Format("%.nf"): rounded from the exact binary value, an exact tie away
// from zero (0.125 gives "0.13"); a value that rounds to zero has no minus sign. decimals
// is clamped to 0..18.
std::string FormatFixed(double v, int decimals, char sep);
void AppendFloat(std::string& out, double v, int decimals, char sep);

// Delphi FormatFloat patterns: '0' digit, '#' optional digit, '.' decimal point (written as
// sep, left out when no decimals follow), ',' in the integer part for thousands grouping
// (written as ','), '...' and "..." literals, any other character copied, up to three
// ';'-separated sections (positive and zero; negative; zero). Ties round away from zero.
std::string FormatFloat(std::string_view pattern, double v, char sep);

void AppendInt(std::string& out, std::int64_t v);

// Floats: optional blanks, sign, digits with sep as decimal point, optional exponent,
// optional blanks; nothing else (no thousands separators, no INF/NAN). The Str... forms
// throw EConvertError "'<text>' is not a valid floating point value".
bool TryStrToFloat(std::string_view s, double& out, char sep);
double StrToFloat(std::string_view s, char sep);
bool TryStrToFloat(std::string_view s, double& out); // process-wide separator
double StrToFloat(std::string_view s);

// Integers: optional leading blanks, sign, decimal digits or hexadecimal after "$", "0x"
// or "0X"; nothing after the digits. Decimal values must fit the type; hexadecimal ones
// may use all its bits ("$FFFFFFFF" is -1 as a 32-bit value). StrToInt throws
// EConvertError "'<text>' is not a valid integer value".
bool TryStrToInt(std::string_view s, std::int32_t& out);
bool TryStrToInt64(std::string_view s, std::int64_t& out);
std::int32_t StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
std::int32_t StrToIntDef(std::string_view s, std::int32_t def);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def);

// Upper-case hexadecimal, at least `digits` digits; negatives in two's complement of
// their width (IntToHex(-1, 2) is "FFFFFFFF").
std::string IntToHex(std::int32_t v, int digits);
std::string IntToHex(std::int64_t v, int digits);
std::string IntToHex(std::uint32_t v, int digits);
std::string IntToHex(std::uint64_t v, int digits);

} // namespace quern
