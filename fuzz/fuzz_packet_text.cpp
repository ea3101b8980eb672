// SPDX-License-Identifier: GPL-3.0-or-later
// Packet text from arbitrary input: never more than 100 bytes built, and a logger
// command packet always round-trips to the command's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/packet_text.h"

using namespace quern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TPacket packet = BuildPacket(text);
  if (packet.count < 0 || packet.count > kMaxPacketTokens) std::abort();
  if (packet.ok && packet.count != static_cast<int>(packet.tokens.size())) std::abort();

  const TPacket command = BuildPacket(LoggerCommandPacket(text));
  if (command.ok != (size + 4 <= kMaxPacketTokens)) std::abort();
  if (command.ok) {
    if (command.bytes[0] != static_cast<std::uint8_t>(size + 3) || command.bytes[1] != 0x55 ||
        command.bytes[2] != 0x40 || command.bytes[command.count - 1] != 0x0D)
      std::abort();
    for (std::size_t k = 0; k < size; ++k)
      if (command.bytes[3 + k] != data[k]) std::abort();
  }
  return 0;
}
