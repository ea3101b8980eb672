// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/flash_record.h"

#include <gtest/gtest.h>

#include "model/temp12.h"

namespace quern::sim {
namespace {

TEST(FlashRecord, RawRecordTexts) {
  struct Case {
    FlashSlot slot;
    const char* text;
  };
  const Case cases[] = {
      {DateSlot(2024, 3, 1, 0, 0, 0, 4), "@DD202403010000007C"},
      {DateSlot(2023, 12, 31, 23, 59, 58, -4), "@DD20231231235958" "84"},
      {DiagnosticSlot(kDiagMode, 0x28, 0, 0), "@DD0001002800000000"},
      {MeasurementSlot(12, 15, 0x5F0, 0x190, 0x18C, 0x188, 2), "@D12155F019018C1882"},
      {MeasurementSlot(0, 5, 0x000, 0xFFF, 0x00A, 0x123, 0), "@D0005000FFF00A1230"},
      {VarnekSlot(30, 0x6A1), "@D0A306A10000000000"},
      {DendroSlot(7, 45, 0x4E2A, 0x0B0), "@D07454EAADC2A30B00"},
      {ZeroSlot(), "@D00000000000000000"},
  };
  for (const Case& c : cases) {
    const std::string text = RawRecordText(c.slot);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 19u) << text;
  }
}

TEST(FlashRecord, ZoneBytesDecodeBackWithTheProgramsRule) {
  // Zones in quarter hours. The program reads a byte g up to 80 as the zone itself, a
  // larger one as h = 128 - g, zone = h mod 16 + (h div 16) * 10.
  struct Case {
    int zone;
    std::uint8_t byte;
  };
  const Case cases[] = {{4, 124}, {0, 128}, {-4, 132}, {10, 112}, {-16, 150}, {40, 40}, {56, 56}, {-56, 214}};
  for (const Case& c : cases) {
    EXPECT_EQ(ZoneByte(c.zone), c.byte) << c.zone;
    const int h = 128 - c.byte;
    EXPECT_EQ(c.byte <= 80 ? c.byte : h % 16 + (h / 16) * 10, c.zone) << c.zone;
    EXPECT_EQ(ZoneQuartersOfByte(c.byte), c.zone);
  }
}

TEST(FlashRecord, DecodedRecordFields) {
  struct Case {
    FlashSlot slot;
    const char* fields;
  };
  const Case cases[] = {
      {MeasurementSlot(9, 5, 0x5F0, 0x190, 0x18C, 0x188, 2), "E;09:05;5F0;190;18C;188;2"},
      {DateSlot(2024, 3, 1, 0, 0, 0, 4), "D;2024/03/01,00:00:00+04"},
      {DateSlot(2024, 3, 1, 0, 0, 0, -12), "D;2024/03/01,00:00:00-12"},
      {DiagnosticSlot(kDiagMode, 0x28, 0, 0), "M;28"},
      {DiagnosticSlot(kDiagBattery, 0x0E10, 0x190, 0), "?;00030E1001900000"},
      {VarnekSlot(20, 0x6A1), "E;14:30;6A1;000;000;000;0"},  // the time given for it
      {ZeroSlot(), "E;00:00;000;000;000;000;0"},
      {FlashSlot{}, "?;FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodedRecordFields(c.slot, 14, 30), c.fields);
}

TEST(FlashRecord, TemperatureWordsMatchTheDecoder) {
  for (const double t : {25.0, 0.0, -0.0625, -128.0, 127.9375, 12.3125, -7.5}) {
    EXPECT_DOUBLE_EQ(DecodeTemp12(TemperatureWord(t)), t);
    EXPECT_DOUBLE_EQ(TemperatureOfWord(TemperatureWord(t)), t);
  }
}

}  // namespace
}  // namespace quern::sim
