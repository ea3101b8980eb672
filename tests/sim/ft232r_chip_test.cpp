// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ft232r_chip.h"

#include <vector>

#include <gtest/gtest.h>

#include "sim/scenario.h"
#include "sim_support.h"

namespace quern::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kBaudRequest = 3, kDataRequest = 4, kEventRequest = 6, kLatencyRequest = 9;

// A paced chip whose latency timer (255 ms) is far longer than any wait below, so a reply
// that leaves within the wait left because of the event character.
struct EventCharChip {
  Ft232rChip chip{MakeAdapter(*FindScenario("kvr4"), true), true};

  explicit EventCharChip(std::uint16_t eventChar) {
    Vendor(kBaudRequest, 6);  // 3 MHz / 6: the adapter's 500 000 baud
    Vendor(kDataRequest, 8);
    Vendor(kLatencyRequest, 255);
    Vendor(kEventRequest, eventChar);
    // The first packet is the idle status; the latency period starts with it.
    std::vector<std::uint8_t> buffer(Ft232rChip::kPacketSize);
    int actual = 0;
    chip.BulkIn(buffer.data(), Ft232rChip::kPacketSize, actual, 1000ms);
  }
  void Vendor(std::uint8_t request, std::uint16_t value) {
    ASSERT_EQ(chip.Control(kVendorOut, request, value, 0, nullptr, 0), 0);
  }
  // The reply's data bytes that leave within `wait`, until `expected` came.
  Bytes Exchange(const Bytes& packet, std::size_t expected, std::chrono::milliseconds wait) {
    int actual = 0;
    chip.BulkOut(packet.data(), static_cast<int>(packet.size()), actual);
    Bytes data;
    std::vector<std::uint8_t> buffer(4096);
    while (data.size() < expected) {
      if (chip.BulkIn(buffer.data(), static_cast<int>(buffer.size()), actual, wait) != kUsbOk) break;
      for (int at = 0; at < actual; at += Ft232rChip::kPacketSize)
        data.insert(data.end(), buffer.begin() + at + 2,
                    buffer.begin() + std::min(actual, at + Ft232rChip::kPacketSize));
    }
    return data;
  }
};

TEST(EmulatedChipEventChar, AReplyLeavesAtOnceWhenTheEnabledEventCharacterArrives) {
  struct Case {
    const char* name;
    std::uint16_t eventChar;  // the request's value: 0x100 enables
    Bytes packet;
    bool atOnce;
  };
  const std::vector<Case> cases = {
      {"enabled, the adapter number's last byte", 0x178, {0x01, 0xF0}, true},
      {"the same character, not enabled", 0x078, {0x01, 0xF0}, false},
      {"another character", 0x12E, {0x01, 0xF0}, false},
      {"the touch reply's byte, first in the FIFO", 0x155, {0x01, 0xC0}, false},
      {"the logger reply's final trailer", 0x12E, test::LoggerPacket("#"), true},
  };
  for (const Case& c : cases) {
    EventCharChip e(c.eventChar);
    EXPECT_EQ(e.chip.EventChar(), c.eventChar) << c.name;
    // The whole reply, as the adapter sends it; what the chip passes within the wait.
    auto reference = MakeAdapter(*FindScenario("kvr4"));
    const Bytes whole = test::Send(*reference, c.packet);
    ASSERT_FALSE(whole.empty()) << c.name;
    const Bytes got = e.Exchange(c.packet, whole.size(), 150ms);
    if (c.atOnce) {
      EXPECT_EQ(got, whole) << c.name;
    } else {
      EXPECT_TRUE(got.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace quern::sim
