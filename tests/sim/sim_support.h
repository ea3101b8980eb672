// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the simulator tests: a hand-driven clock, packets, and a small reader of
// framed logger replies.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/virtual_adapter.h"

namespace quern::sim::test {

class ManualClock final : public SimClock {
 public:
  std::chrono::system_clock::time_point wall{std::chrono::sys_days{std::chrono::year{2025} / 6 / 15} +
                                             std::chrono::hours{10}};
  std::chrono::steady_clock::time_point steady{std::chrono::seconds{1000}};
  std::chrono::system_clock::time_point Wall() const override { return wall; }
  std::chrono::steady_clock::time_point Steady() const override { return steady; }
  template <typename D>
  void Advance(D d) {
    wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }
};

inline std::vector<std::uint8_t> LoggerPacket(std::string_view text) {
  std::vector<std::uint8_t> p(text.size() + 4);
  p[0] = static_cast<std::uint8_t>(text.size() + 3);
  p[1] = 0x55;
  p[2] = 0x40;
  for (std::size_t i = 0; i < text.size(); ++i) p[3 + i] = static_cast<std::uint8_t>(text[i]);
  p.back() = 0x0D;
  return p;
}

inline std::vector<std::uint8_t> Drain(VirtualAdapter& a) {
  std::vector<std::uint8_t> out(a.Available());
  out.resize(a.Read(out));
  return out;
}

inline std::vector<std::uint8_t> Send(VirtualAdapter& a, std::vector<std::uint8_t> packet) {
  a.Write(packet);
  return Drain(a);
}

// The parts of a framed reply: each part's text (lead byte and body before the CR) and
// its trailer byte.
struct Part {
  std::string text;
  std::uint8_t trailer = 0;
};

inline std::vector<Part> Parts(const std::vector<std::uint8_t>& bytes) {
  std::vector<Part> parts;
  Part p;
  bool inBody = true;
  for (const std::uint8_t b : bytes) {
    if (inBody) {
      if (b == 0x0D) {
        inBody = false;
      } else {
        p.text.push_back(static_cast<char>(b));
      }
    } else {
      p.trailer = b;
      parts.push_back(p);
      p = {};
      inBody = true;
    }
  }
  if (!p.text.empty()) parts.push_back(p);  // unterminated
  return parts;
}

// The reply text a complete framed reply carries (parts joined).
inline std::string Reassemble(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const Part& p : Parts(bytes)) text += p.text;
  return text;
}

inline std::string Ask(VirtualAdapter& a, std::string_view command) {
  return Reassemble(Send(a, LoggerPacket(command)));
}

}  // namespace quern::sim::test
