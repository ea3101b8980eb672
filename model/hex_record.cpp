// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/hex_record.h"

#include <cstddef>

namespace quern {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsIntelHexRecord(std::string_view line) {
  if (line.size() < 11 || line.front() != ':' || line.size() % 2 == 0) return false;
  unsigned sum = 0;
  unsigned count = 0;
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const int hi = HexDigitValue(line[i]), lo = HexDigitValue(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    const auto byte = static_cast<unsigned>(hi << 4 | lo);
    if (i == 1) count = byte;
    sum += byte;
  }
  return (line.size() - 1) / 2 == count + 5u && sum % 256 == 0;
}

}  // namespace quern
