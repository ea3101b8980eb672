// SPDX-License-Identifier: GPL-3.0-or-later
// The logger reply reader fed whatever bytes a port may deliver: chunks with delays,
// garbage, truncated replies, floods. Every run must end in a state or an ELinkError
// within the command's time limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/packet_text.h"
#include "link/scripted_port.h"
#include "link/virt.h"

using namespace quern;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort* p = port.get();
  TVirt link(std::move(port));
  link.StartCommunication();
  p->AddReply({0x00, 0x12, 0x34, 0x56, 0x78});  // adapter number
  p->AddReply({0x55});                          // a logger on the platform
  // Input: [delay in 10 ms steps][length][bytes...] repeated.
  std::vector<TScriptChunk> chunks;
  std::size_t i = 0;
  while (i + 2 <= size) {
    const auto delay = std::chrono::milliseconds{10 * data[i]};
    const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
    chunks.push_back({delay, std::vector<std::uint8_t>(data + i + 2, data + i + 2 + length)});
    i += 2 + length;
  }
  p->AddReplyChunks(std::move(chunks));
  std::size_t seen = 0;
  link.OnByte = [&](std::uint8_t) { ++seen; };
  std::string reply;
  try {
    const rTux state = link.pigCommand(LoggerCommandPacket("D"), reply);
    if (state == rTux::xFinal && reply.empty()) std::abort();  // success needs received bytes
  } catch (const ELinkError&) {
  }
  // The command limit plus one adapter wait is the longest an exchange may take.
  if (p->Elapsed() > 1200ms + 1000ms + 200ms) std::abort();
  return 0;
}
