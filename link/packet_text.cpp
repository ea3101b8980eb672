// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/packet_text.h"

#include <charconv>

#include <fmt/format.h>

#include "model/hex_list.h"

namespace quern {
namespace {

// A token is a byte value: decimal, or "$" and hexadecimal digits. Larger values are
// refused rather than cut to 8 bits, so no wrong byte ever reaches the adapter.
bool ParseToken(std::string_view token, std::uint8_t& out) {
  int base = 10;
  if (token.front() == '$') {
    token.remove_prefix(1);
    base = 16;
  }
  if (token.empty()) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, base);
  if (ec != std::errc{} || end != token.data() + token.size() || value > 0xFF) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

TPacket BuildPacket(std::string_view text) {
  TPacket packet;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find(';', pos), text.size());
    std::string_view token = text.substr(pos, end - pos);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (!token.empty()) packet.tokens.emplace_back(token);
    pos = end + 1;
  }
  if (packet.tokens.size() > kMaxPacketTokens) return packet;
  for (const std::string& token : packet.tokens) {
    if (!ParseToken(token, packet.bytes[packet.count])) return packet;
    ++packet.count;
  }
  packet.ok = true;
  return packet;
}

std::string LoggerCommandPacket(std::string_view command) {
  return fmt::format("{};$55;$40;{}$0D", command.size() + 3, HexList(command));
}

}  // namespace quern
