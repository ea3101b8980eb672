// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/memory_image.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/mereni.h"
#include "model/temp12.h"
#include "sim/scenario.h"

namespace quern::sim {
namespace {

int Dec(const std::string& s, std::size_t pos, std::size_t n) { return std::stoi(s.substr(pos - 1, n)); }
unsigned Hex(const std::string& s, std::size_t pos, std::size_t n) {
  return static_cast<unsigned>(std::stoul(s.substr(pos - 1, n), nullptr, 16));
}

// Reads the raw records of a memory back by the character positions the program uses
// for them (1-based), as a download would: dates from the date records, times from the
// measurement records, seconds from the Varnek records.
std::vector<SimMeasurement> ReadBack(const MemoryImage& image) {
  std::vector<SimMeasurement> out;
  CivilTime date;
  int hour = 0, minute = 0;
  for (std::uint32_t a = 0; a < image.EndPointer(); a += kSlotBytes) {
    if (image.At(a).kind == SlotKind::Erased) continue;
    const std::string r = RawRecordText(image.At(a));
    if (r.substr(0, 3) == "@DD") {
      if (Dec(r, 4, 4) > 2000) date = {Dec(r, 4, 4), Dec(r, 8, 2), Dec(r, 10, 2), 0, 0, 0};
      continue;
    }
    if (r.find("@D000000000000") == 0) continue;  // a zero record
    SimMeasurement m;
    m.address = a;
    m.time = date;
    if (r.substr(2, 2) == "0A") {
      m.kind = SlotKind::Varnek;
      m.time.hour = hour;
      m.time.minute = minute;
      m.time.second = Dec(r, 5, 2);
      m.moisture = static_cast<std::uint16_t>(Hex(r, 7, 3));
    } else {
      hour = m.time.hour = Dec(r, 3, 2);
      minute = m.time.minute = Dec(r, 5, 2);
      m.moisture = static_cast<std::uint16_t>(Hex(r, 7, 3));
      m.word1 = static_cast<std::uint16_t>(Hex(r, 10, 3));
      m.word2 = static_cast<std::uint16_t>(Hex(r, 13, 3));
      m.word3 = static_cast<std::uint16_t>(Hex(r, 16, 3));
      m.status = Dec(r, 19, 1);
    }
    out.push_back(m);
  }
  return out;
}

struct Expected {
  const char* scenario;
  int loggers;
  std::size_t measurements;  // of the first logger
  std::uint32_t endPointer;  // 0: not checked
};

TEST(MemoryImage, ScenarioMemoriesHoldTheirSeriesAndDecodeToIt) {
  const Expected cases[] = {
      {"kvr4", 1, 5760, 0},   {"kvr3", 1, 2880, 0},  {"varnek", 1, 672 * 6, 0}, {"thermo", 1, 1440, 0},
      {"dendro", 1, 2880, 0}, {"nbiot", 1, 720, 0},  {"two", 2, 5760, 0},       {"oldfw", 1, 5760, 0},
      {"faults", 1, 5760, 0}, {"erased", 1, 5760, 0}, {"zero", 1, 5759, 0},     {"empty", 0, 0, 0},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Scenario* s = FindScenario(c.scenario);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(static_cast<int>(s->loggers.size()), c.loggers);
    if (c.loggers == 0) continue;
    const GeneratedMemory m = GenerateMemory(s->loggers[0].memory);
    EXPECT_EQ(m.series.size(), c.measurements);
    EXPECT_EQ(ReadBack(m.image), m.series);
    // Every logger's memory closes with data: the slot at the end pointer is empty.
    EXPECT_NE(m.image.Slots().back().kind, SlotKind::Erased);
    EXPECT_EQ(m.image.At(m.image.EndPointer()).kind, SlotKind::Erased);
  }
}

TEST(MemoryImage, DecodedRecordsReadBackWithTheProgramsCodecs) {
  struct Case {
    const char* scenario;
    TDeviceType kind;
  };
  const Case cases[] = {{"kvr4", dQuern4}, {"kvr3", dQuern3}, {"nbiot", d97}, {"thermo", dTermoChron}, {"dendro", dAD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const GeneratedMemory m = GenerateMemory(FindScenario(c.scenario)->loggers[0].memory);
    std::size_t next = 0;
    for (std::uint32_t a = 0; a < m.image.EndPointer(); a += kSlotBytes) {
      const FlashSlot& slot = m.image.At(a);
      const std::string fields = DecodedRecordFields(slot, 0, 0);
      if (slot.kind == SlotKind::Date) {
        RDateTime r;
        ExtractDateTime(fields, ';', r);
        ASSERT_TRUE(r.Result) << fields;
        EXPECT_EQ(r.year, slot.year);
        EXPECT_EQ(r.day, slot.day);
        EXPECT_EQ(r.timezone, 4);  // +1 h in quarter hours
      }
      if (slot.kind != SlotKind::Measurement) continue;
      // "E;hh:mm;" then the fields of the current-measurement line.
      TMereni x;
      x.DeviceType = c.kind == d97 ? dQuern4 : c.kind;
      ASSERT_TRUE(DecodeDataLine(fields.substr(8), x)) << fields;
      const SimMeasurement& want = m.series.at(next++);
      EXPECT_EQ(fields.substr(2, 5), fmt::format("{:02d}:{:02d}", want.time.hour, want.time.minute));
      switch (c.kind) {
        case dAD:
          EXPECT_EQ(x.DeviceType, dAD);
          EXPECT_EQ(x.hum, (want.moisture >> 4) << 8 | want.word2 >> 4);  // the A/D value
          EXPECT_DOUBLE_EQ(x.t1, DecodeTemp12(want.word3));
          break;
        case dTermoChron:
          EXPECT_DOUBLE_EQ(x.t1, DecodeTemp12(want.word1));  // as a raw record gives it
          break;
        default:
          EXPECT_EQ(x.hum, want.moisture);
          EXPECT_DOUBLE_EQ(x.t1, DecodeTemp12(want.word1));
          EXPECT_DOUBLE_EQ(x.t3, DecodeTemp12(want.word3));
          EXPECT_EQ(x.mvs, want.status);
      }
    }
    EXPECT_EQ(next, m.series.size());
  }
}

TEST(MemoryImage, FullMemoryEndsOneSlotBeforeTheTop) {
  const GeneratedMemory m = GenerateMemory(FindScenario("full")->loggers[0].memory);
  EXPECT_EQ(m.image.SlotCount(), 524287u);
  EXPECT_EQ(m.image.EndPointer(), 0x3FFFF8u);
  EXPECT_EQ(m.image.At(0x3FFFF8).kind, SlotKind::Erased);
}

TEST(MemoryImage, SeriesRunsAtItsIntervalWithADateRecordEachMidnight) {
  const GeneratedMemory m = GenerateMemory(FindScenario("kvr4")->loggers[0].memory);
  EXPECT_EQ(m.series.front().time, (CivilTime{2024, 3, 1, 0, 0, 0}));
  EXPECT_EQ(m.series.back().time, (CivilTime{2024, 4, 29, 23, 45, 0}));
  for (std::size_t i = 1; i < m.series.size(); ++i) {
    ASSERT_EQ(MinutesOfCivil(m.series[i].time) - MinutesOfCivil(m.series[i - 1].time), 15) << i;
  }
  const auto dates = std::count_if(m.image.Slots().begin(), m.image.Slots().end(),
                                   [](const FlashSlot& s) { return s.kind == SlotKind::Date; });
  EXPECT_EQ(dates, 60);  // the start record, then one at each of the 59 midnights that follow
  // Soil values a soil logger could give.
  for (const SimMeasurement& x : m.series) {
    ASSERT_GT(x.moisture, 1000);
    ASSERT_GT(DecodeTemp12(x.word1), -5.0);
    ASSERT_LT(DecodeTemp12(x.word1), 35.0);
  }
}

TEST(MemoryImage, SameSpecSameMemoryOtherSeedOtherValues) {
  MemorySpec spec = FindScenario("kvr4")->loggers[0].memory;
  const GeneratedMemory a = GenerateMemory(spec), b = GenerateMemory(spec);
  EXPECT_EQ(a.image.Slots(), b.image.Slots());
  spec.seed += 1;
  EXPECT_NE(GenerateMemory(spec).image.Slots(), a.image.Slots());
}

TEST(MemoryImage, FaultScenariosKeepTheCleanMemoryAroundTheirFault) {
  const GeneratedMemory clean = GenerateMemory(FindScenario("kvr4")->loggers[0].memory);
  EXPECT_EQ(GenerateMemory(FindScenario("faults")->loggers[0].memory).image.Slots(), clean.image.Slots());

  const GeneratedMemory erased = GenerateMemory(FindScenario("erased")->loggers[0].memory);
  EXPECT_EQ(erased.series.size(), clean.series.size());
  EXPECT_EQ(std::count_if(erased.image.Slots().begin(), erased.image.Slots().end(),
                          [](const FlashSlot& s) { return s.kind == SlotKind::Erased; }),
            40);
  EXPECT_EQ(erased.image.SlotCount(), clean.image.SlotCount() + 40);

  const GeneratedMemory zero = GenerateMemory(FindScenario("zero")->loggers[0].memory);
  EXPECT_EQ(zero.image.SlotCount(), clean.image.SlotCount());
  std::vector<SimMeasurement> expected = clean.series;
  expected.erase(expected.begin() + 3000);
  EXPECT_EQ(zero.series, expected);
  EXPECT_EQ(zero.image.At(clean.series[3000].address).kind, SlotKind::Zero);
}

}  // namespace
}  // namespace quern::sim
