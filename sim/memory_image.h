// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The flash memory of a simulated logger, generated from a seed. The same spec always
// gives the same memory: nothing here depends on the wall clock.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/flash_record.h"

namespace quern::sim {

// The logger kinds the simulator plays.
enum class SimDevice : std::uint8_t { Kvr3, Kvr4, Varnek, Thermochron, Dendrometer, Kvr97 };

struct CivilTime {
  int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

struct MemorySpec {
  SimDevice device = SimDevice::Kvr4;
  CivilTime start{2024, 3, 1, 0, 0, 0};  // UTC, first measurement
  int intervalMinutes = 15;
  int measurements = 5760;  // measurement records (a Varnek logger adds its samples)
  int zoneQuarters = 4;     // zone of the date records, in quarter hours (+1 h)
  int mode = 1;             // written into the mode record at the start
  std::uint64_t seed = 1;
  std::optional<std::uint32_t> maxSlots;  // stop when this many slots are written
  struct Gap {
    int beforeMeasurement = 0;  // index of the measurement the gap precedes
    int slots = 0;
  };
  std::optional<Gap> erasedGap;             // erased slots inside the data
  std::optional<int> zeroMeasurement;       // this measurement's slot reads all zeros
  int varnekSamples = 5;                    // Varnek records after each measurement (10 s apart)
  int batteryEveryDays = 7;                 // a battery diagnostic record after these midnights
};

// A measurement as it was written: what a correct download must give back.
struct SimMeasurement {
  CivilTime time;          // UTC
  std::uint32_t address = 0;
  SlotKind kind = SlotKind::Measurement;
  std::uint16_t moisture = 0, word1 = 0, word2 = 0, word3 = 0;
  int status = 0;
  friend bool operator==(const SimMeasurement&, const SimMeasurement&) = default;
};

class MemoryImage {
 public:
  MemoryImage() = default;
  explicit MemoryImage(std::vector<FlashSlot> slots) : slots_(std::move(slots)) {}

  // End-of-data pointer: the address of the first slot after the data.
  std::uint32_t EndPointer() const { return static_cast<std::uint32_t>(slots_.size()) * kSlotBytes; }
  std::uint32_t SlotCount() const { return static_cast<std::uint32_t>(slots_.size()); }
  // The slot at a byte address (rounded down to its slot); erased beyond the data.
  const FlashSlot& At(std::uint32_t address) const;
  const std::vector<FlashSlot>& Slots() const { return slots_; }
  std::vector<FlashSlot>& Slots() { return slots_; }

 private:
  std::vector<FlashSlot> slots_;
};

struct GeneratedMemory {
  MemoryImage image;
  std::vector<SimMeasurement> series;  // every measurement and Varnek record, in memory order
};

GeneratedMemory GenerateMemory(const MemorySpec& spec);

// Sensor values of a logger kind at a moment (days since the spec's start), as the
// memory generator writes them; the current-measurement reply uses it too.
struct SensorSample {
  std::uint16_t moisture = 0, word1 = 0, word2 = 0, word3 = 0;
  int status = 0;
};
SensorSample SampleAt(const MemorySpec& spec, double days, std::uint64_t index);

// Calendar helpers (UTC, proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day);
CivilTime CivilFromMinutes(std::int64_t minutesSinceEpoch);
std::int64_t MinutesOfCivil(const CivilTime& t);

}  // namespace quern::sim
