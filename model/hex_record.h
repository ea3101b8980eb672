// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string_view>

namespace quern {

// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

// One Intel HEX record as logger firmware files carry them: ":" count(1) address(2)
// type(1) data(count) check(1) in hexadecimal digits of either case, all bytes summing to
// 0 modulo 256.
bool IsIntelHexRecord(std::string_view line);

}  // namespace quern
