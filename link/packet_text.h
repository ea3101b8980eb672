// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Packet text: tokens separated by ";", each a decimal number or "$" and hexadecimal
// digits ("$01;$F0", "1;$C0"); empty tokens are skipped. Token k is byte k of the packet;
// the first token is the count of the bytes that follow (not checked).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

inline constexpr int kMaxPacketTokens = 100;

struct TPacket {
  std::array<std::uint8_t, kMaxPacketTokens> bytes{};
  int count = 0;    // bytes built
  bool ok = false;  // false: too many tokens, or a token that is not a byte value
  std::vector<std::string> tokens;  // the tokens as written (for the error file)
};

TPacket BuildPacket(std::string_view text);

// The pass-through packet of a logger command: N;$55;$40;<one "$XX" per character>;$0D
// with N = length + 3 ("C" gives "4;$55;$40;$43;$0D").
std::string LoggerCommandPacket(std::string_view command);

}  // namespace quern
