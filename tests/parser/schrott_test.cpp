// SPDX-License-Identifier: GPL-3.0-or-later
#include "parser/schrott.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/datetime.h"
#include "model/errors.h"

namespace quern {
namespace {

// A parser that keeps every event it raises.
struct Collector {
  TSchrott sch;
  std::vector<TMereni> events;
  explicit Collector(std::string_view serial) {
    sch.SetSerial(serial);
    sch.SetOnMereni([this](const TMereni& m) { events.push_back(m); });
  }
  std::string Feed(std::string_view reply, std::int32_t addr = 0) {
    std::int32_t check = 0, idx = 0, count = 0;
    return sch.DPacket(reply, check, addr, idx, count);
  }
};

constexpr std::string_view kDate = "@DD2024051700000078";  // 2024-05-17, zone byte $78
constexpr std::string_view kRecord = "@D123019019018C1882";

TEST(DeviceTypeOfSerial, FirstTwoDigitsChooseTheKind) {
  struct Case {
    std::string_view serial;
    bool showMicro;
    TDeviceType kind;
  };
  const Case cases[] = {
      {"91000001", false, dTermoChron}, {"92000001", false, dAD}, {"92000001", true, dAdMicro},
      {"93000001", false, dQuern3},     {"97000001", false, d97},     {"12345678", false, dQuern4}, {"-1", false, dQuern4},
      {"", false, dQuern4},             {"ab", false, dQuern4},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceTypeOfSerial(c.serial, c.showMicro), c.kind) << c.serial;
}

TEST(ZoneOfByte, SignedZoneCodes) {
  EXPECT_EQ(ZoneOfByte(124), 4);
  EXPECT_EQ(ZoneOfByte(132), -4);
  EXPECT_EQ(ZoneOfByte(112), 10);
  EXPECT_EQ(ZoneOfByte(80), 80);
}

TEST(DPacket, NormalRecordByDeviceKind) {
  struct Case {
    std::string_view serial;
    std::int32_t mvs;
    double t2;
    std::int32_t hum;
  };
  // 93 is a KVR3: its status digit survives; a KVR4 and a KVR97 get 200 + kind (the
  // file list reads the kind back from it); a Thermochron has one sensor and no moisture.
  const Case cases[] = {{"93000001", 2, 24.75, 400},
                        {"94000001", 202, 24.75, 400},
                        {"97000001", 207, 24.75, 400},
                        {"91000001", 204, -200, 0}};
  for (const Case& c : cases) {
    Collector col(c.serial);
    const std::string rest = col.Feed(std::string(kDate) + std::string(kRecord) + "@E=$000010;X");
    ASSERT_EQ(col.events.size(), 1u) << c.serial;
    const TMereni& m = col.events[0];
    EXPECT_EQ(m.hh, 12);
    EXPECT_EQ(m.mm, 30);
    EXPECT_EQ(m.hum, c.hum) << c.serial;
    EXPECT_DOUBLE_EQ(m.t1, 25.0);
    EXPECT_DOUBLE_EQ(m.t2, c.t2);
    EXPECT_EQ(m.mvs, c.mvs) << c.serial;
    EXPECT_EQ(m.Address, 8);
    EXPECT_EQ(m.serial, c.serial);
    EXPECT_DOUBLE_EQ(m.dateTime, EncodeDateTime(2024, 5, 17, 12, 30, 0, 0));
    EXPECT_EQ(rest, "@E=$000010;X");
  }
}

TEST(DPacket, RecordKinds) {
  Collector col("94000001");
  // Minute 75 gives 15; a Varnek record changes only seconds and moisture; a dendrometer
  // record for a KVR4 gets HumNan; a diagnostic record raises nothing.
  col.Feed(std::string(kDate) + "@D1275019019018C1882" + "@D0A4512300000000000" + "@D1300019ADC0C19000" +
           "@DD0001AABBCCDDEEFF" + "@E=$000100;X");
  ASSERT_EQ(col.events.size(), 3u);
  EXPECT_EQ(col.events[0].mm, 15);
  EXPECT_EQ(col.events[1].hh, 12);
  EXPECT_EQ(col.events[1].mm, 15);
  EXPECT_EQ(col.events[1].ss, 45);
  EXPECT_EQ(col.events[1].hum, 0x123);
  EXPECT_EQ(col.events[2].hum, 0);  // HumNan default
  EXPECT_EQ(col.events[2].adc, 0);
  EXPECT_EQ(col.sch.Current().kkMerdo, "0001");
  EXPECT_EQ(col.sch.Current().kkMerdoData, "AABBCCDDEEFF");
}

TEST(DPacket, DendrometerValueForADendrometer) {
  // The kind, and so the status every summary reads the file's kind from, is 205 for raw
  // A/D values and 206 in micrometres, whether the kind came from the serial (rebuild)
  // or from the logger's header (download, where the thread has already turned dAD into
  // dAdMicro).
  struct Case {
    bool showMicro;
    TDeviceType given;  // dUnknown: from the serial
    std::int32_t mvs;
    std::int32_t hum;
  };
  const Case cases[] = {{false, dUnknown, 205, 0x010C}, {true, dUnknown, 206, 0},
                        {false, dAD, 205, 0x010C},      {true, dAD, 206, 0},
                        {true, dAdMicro, 206, 0}};
  for (const Case& c : cases) {
    Collector col("92000001");
    col.sch.SetShowMicro(c.showMicro);
    col.sch.SetSerial("92000001");
    if (c.given != dUnknown) col.sch.SetDeviceType(c.given);
    col.Feed(std::string(kDate) + "@D1300019ADC0C19000" + "@D1315019ADC0C19000" + "@E=$000100;X");
    ASSERT_EQ(col.events.size(), 2u);
    for (const TMereni& m : col.events) {
      EXPECT_EQ(m.adc, 0x010C);
      EXPECT_EQ(m.hum, c.hum) << c.showMicro;
      EXPECT_EQ(m.mvs, c.mvs) << c.showMicro << " kind " << static_cast<int>(c.given);
    }
  }
}

TEST(DPacket, TimeDeltaOfConsecutiveRecords) {
  Collector col("94000001");
  col.Feed(std::string(kDate) + "@D120019019018C1882" + "@D123019019018C1882" + "@E=$000100;X");
  ASSERT_EQ(col.events.size(), 2u);
  EXPECT_EQ(col.events[0].timeDelta, 0.0);
  EXPECT_EQ(col.events[1].timeDelta, 30.0 / 1440.0);
  EXPECT_EQ(col.events[0].idx, 0);
  EXPECT_EQ(col.events[1].idx, 1);
}

TEST(DPacket, ClosingLineAsTheLiveDownloadReadsIt) {
  // An "E" closing record is a measurement of its own; a "D" one sets the date and
  // raises nothing.
  Collector col("94000001");
  col.Feed(std::string(kDate) + std::string(kRecord) + "@E=$000010;E;12:45;190;190;18C;188;0");
  ASSERT_EQ(col.events.size(), 2u);
  EXPECT_EQ(col.events[1].mm, 45);
  EXPECT_EQ(col.events[1].Address, 0x10);
  EXPECT_DOUBLE_EQ(col.events[1].dateTime, EncodeDateTime(2024, 5, 17, 12, 45, 0, 0));
  EXPECT_EQ(col.events[1].timeDelta, 15.0 / 1440.0);

  col.Feed(std::string(kRecord) + "@E=$000020;D;2024/05/18,00:00:00+04");
  ASSERT_EQ(col.events.size(), 3u);
  col.Feed(std::string(kRecord) + "@E=$000030;X");
  ASSERT_EQ(col.events.size(), 4u);
  EXPECT_DOUBLE_EQ(col.events[3].dateTime, EncodeDateTime(2024, 5, 18, 12, 30, 0, 0));
}

TEST(DPacket, AddressesAndCounters) {
  TSchrott sch;
  std::int32_t check = 0, addr = 0x100, idx = 5, count = 0;
  const std::string rest = sch.DPacket(std::string(kDate) + std::string(kRecord) + "@E=$000110;X", check, addr, idx, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(idx, 7);
  EXPECT_EQ(check, 16);
  EXPECT_EQ(addr, 0x110);
  EXPECT_EQ(sch.Current().Address, 0x108);

  // A reply without records only moves the pointer.
  addr = 0;
  EXPECT_EQ(sch.DPacket("@S=$0001A0", check, addr, idx, count), "@S=$0001A0");
  EXPECT_EQ(addr, 0x1A0);
  addr = -1;
  EXPECT_THROW(sch.DPacket(std::string(kRecord), check, addr, idx, count), ERangeError);
}

TEST(DPacket, BadInputNeverInventsRecords) {
  struct Case {
    std::string reply;
    std::size_t events;
    bool throws;
  };
  const Case cases[] = {
      // a truncated last record is no record; the closing line cannot be read
      {std::string(kDate) + std::string(kRecord) + "@D1230190", 1, true},
      // noise between records is skipped
      {std::string(kDate) + "garbage!" + std::string(kRecord) + "@E=$000010;X", 1, false},
      // a rest shorter than 5 characters ends the records even if it holds "@D"
      {std::string(kDate) + std::string(kRecord) + "@D1", 1, true},
      {std::string("\xff\x00@D\x01", 5), 0, true},
      {"@D", 0, true},
  };
  for (const Case& c : cases) {
    Collector col("94000001");
    if (c.throws) EXPECT_THROW(col.Feed(c.reply), EIncompatibleReply) << c.reply;
    else EXPECT_NO_THROW(col.Feed(c.reply)) << c.reply;
    EXPECT_EQ(col.events.size(), c.events) << c.reply;
  }
}

TEST(DPacket, RecordsBeforeAnyDateHaveNoDate) {
  Collector col("94000001");
  col.Feed(std::string(kRecord) + "@E=$000008;X");
  ASSERT_EQ(col.events.size(), 1u);
  EXPECT_EQ(col.events[0].ErFlag, kErNoDate);
  EXPECT_EQ(col.events[0].dateTime, 0.0);
}

TEST(TSchrott, EndMarkerAndCounterReset) {
  Collector col("94000001");
  col.Feed(std::string(kDate) + std::string(kRecord) + "@E=$000010;X");
  EXPECT_EQ(col.sch.Current().BlockID, 1);
  col.sch.GenerujKonec();
  ASSERT_EQ(col.events.size(), 2u);
  EXPECT_EQ(col.events.back().BlockOper, 1);
  col.sch.ResetCounter();
  EXPECT_EQ(col.sch.Current().BlockID, 0);
}

TEST(TSchrott, RawReplyHandlerDecodesOnlyRecords) {
  Collector col("94000001");
  std::vector<TBar> bars;
  col.sch.SetBarSink([&](const TBar& b) {
    bars.push_back(b);
    return true;
  });
  col.sch.HandleRawReply("@S=$000100");
  EXPECT_TRUE(col.events.empty());
  col.sch.HandleRawReply(std::string(kDate) + std::string(kRecord) + "@E=$000010;X");
  EXPECT_EQ(col.events.size(), 1u);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars[0].typ, tStatBar);
  EXPECT_EQ(bars[0].pos, 0);
  EXPECT_EQ(bars[0].msg.view().substr(0, 18), "17.05.2024: Remain");
  // A malformed closing line is reported, never thrown out of the handler.
  EXPECT_NO_THROW(col.sch.HandleRawReply("@D1"));
}

}  // namespace
}  // namespace quern
