// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/packet_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/one_wire.h"

namespace quern {
namespace {

struct PacketCase {
  std::string text;
  bool ok;
  std::vector<std::uint8_t> bytes;
};

TEST(PacketText, BuildsBytesFromTokens) {
  const std::vector<PacketCase> cases = {
      {"$01;$F0", true, {0x01, 0xF0}},
      {"1;$C0", true, {0x01, 0xC0}},
      {";;$01;;$f0;", true, {0x01, 0xF0}},  // empty tokens skipped, lower-case hex
      {"4;$55;$40;$43;$0D", true, {4, 0x55, 0x40, 0x43, 0x0D}},
      {"9;255;$FF", true, {9, 255, 255}},  // first token not checked against the count
      {"", true, {}},
      {"$01;$G0", false, {0x01}},  // not a number: stops, the bytes before stay
      {"$01;256", false, {0x01}},  // not a byte
      {"$01;$", false, {0x01}},
      {"$01;-1", false, {0x01}},
      {"$01;1x", false, {0x01}},
  };
  for (const PacketCase& c : cases) {
    const TPacket p = BuildPacket(c.text);
    EXPECT_EQ(p.ok, c.ok) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(p.bytes.begin(), p.bytes.begin() + p.count), c.bytes) << c.text;
  }
}

TEST(PacketText, RefusesMoreThanHundredTokens) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "1;";
  EXPECT_TRUE(BuildPacket(text).ok);
  text += "1";
  const TPacket p = BuildPacket(text);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.tokens.size(), 101u);
}

TEST(PacketText, LoggerCommandPacket) {
  EXPECT_EQ(LoggerCommandPacket("C"), "4;$55;$40;$43;$0D");
  EXPECT_EQ(LoggerCommandPacket("S=$1A"), "8;$55;$40;$53;$3D;$24;$31;$41;$0D");
  const TPacket p = BuildPacket(LoggerCommandPacket("M=1"));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(std::vector<std::uint8_t>(p.bytes.begin(), p.bytes.begin() + p.count),
            (std::vector<std::uint8_t>{6, 0x55, 0x40, 'M', '=', '1', 0x0D}));
}

TEST(OneWire, IdentityCrcAndText) {
  struct IdCase {
    ShortID id;  // byte 7 ignored
    std::string text;
  };
  const std::vector<IdCase> cases = {
      // The adapter number of reply bytes 12 34 56 78.
      {{0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 0}, "00-000012345678*73"},
      // Maxim application note 27: family 02, serial 00000001B81C, CRC A2.
      {{0x02, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x1C, 0}, "02-00000001B81C*A2"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0}, "00-000000000000*00"},
  };
  for (IdCase c : cases) {
    c.id[7] = OneWireIdCrc(c.id);
    EXPECT_EQ(OneWireIdText(c.id), c.text);
  }
}

TEST(OneWire, CrcOverBytesAndItsCrcIsZero) {
  const std::vector<std::uint8_t> rom{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00};
  std::vector<std::uint8_t> withCrc = rom;
  withCrc.push_back(OneWireCrc8(rom));
  EXPECT_EQ(withCrc.back(), 0xA2);
  EXPECT_EQ(OneWireCrc8(withCrc), 0);
}

}  // namespace
}  // namespace quern
