// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/memory_image.h"

#include <cmath>
#include <numbers>

namespace quern::sim {

namespace {

const FlashSlot kErased{};

// splitmix64: a fixed, portable mixer, so a seed gives the same memory everywhere.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Noise in [-1, 1] for one channel of one record.
double Noise(std::uint64_t seed, std::uint64_t index, std::uint64_t channel) {
  const std::uint64_t h = Mix(seed ^ Mix(index * 8 + channel));
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

constexpr double kTau = 2.0 * std::numbers::pi;

}  // namespace

const FlashSlot& MemoryImage::At(std::uint32_t address) const {
  const std::uint32_t slot = address / kSlotBytes;
  return slot < slots_.size() ? slots_[slot] : kErased;
}

std::int64_t DaysFromCivil(int y, int m, int d) {
  // Howard Hinnant's days_from_civil.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime CivilFromMinutes(std::int64_t minutes) {
  std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  const std::int64_t minuteOfDay = minutes - days * 1440;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime t;
  t.year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(minuteOfDay / 60);
  t.minute = static_cast<int>(minuteOfDay % 60);
  return t;
}

std::int64_t MinutesOfCivil(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
}

SensorSample SampleAt(const MemorySpec& spec, double days, std::uint64_t index) {
  const double dayPhase = kTau * (days - std::floor(days) - 0.375);  // warmest mid-afternoon
  const double season = 4.0 * std::sin(kTau * days / 365.0);
  const std::uint64_t seed = spec.seed;
  SensorSample s;
  switch (spec.device) {
    case SimDevice::Thermochron: {
      const double air = 10.0 + season + 7.0 * std::sin(dayPhase) + 0.3 * Noise(seed, index, 0);
      s.moisture = 0xFFF;  // no moisture sensor: the input reads all ones
      // Raw records give a button's temperature from word 1, decoded ones (read as a
      // current-measurement line of a Thermochron) from word 3: the button fills both.
      s.word1 = s.word3 = TemperatureWord(air);
      return s;
    }
    case SimDevice::Dendrometer: {
      const double growth = 30.0 * days;
      const double swing = 120.0 * std::sin(dayPhase + std::numbers::pi);  // stems shrink by day
      s.moisture = static_cast<std::uint16_t>(20000 + growth + swing + 4.0 * Noise(seed, index, 0));
      s.word3 = TemperatureWord(11.0 + season + 5.0 * std::sin(dayPhase) + 0.2 * Noise(seed, index, 1));
      return s;
    }
    default:
      break;
  }
  const double t1 = 12.0 + season + 5.0 * std::sin(dayPhase) + 0.15 * Noise(seed, index, 1);
  const double t2 = 12.0 + season + 2.0 * std::sin(dayPhase - 0.8) + 0.1 * Noise(seed, index, 2);
  const double t3 = 12.0 + season + 0.6 * std::sin(dayPhase - 1.6) + 0.05 * Noise(seed, index, 3);
  const double rain = 350.0 * std::pow(std::max(0.0, std::sin(kTau * days / 11.0)), 3.0);
  const double moisture = 1600.0 + rain + 150.0 * std::sin(kTau * days / 29.0) + 6.0 * Noise(seed, index, 4);
  s.moisture = static_cast<std::uint16_t>(std::lround(moisture));
  s.word1 = TemperatureWord(t1);
  s.word2 = TemperatureWord(t2);
  s.word3 = TemperatureWord(t3);
  s.status = spec.device == SimDevice::Kvr3 ? 2 : 0;
  return s;
}

GeneratedMemory GenerateMemory(const MemorySpec& spec) {
  GeneratedMemory out;
  std::vector<FlashSlot>& slots = out.image.Slots();
  const std::uint32_t limit = spec.maxSlots.value_or(kFlashSlots - 1);
  const auto full = [&] { return slots.size() >= limit; };
  const auto put = [&](const FlashSlot& s) {
    if (!full()) slots.push_back(s);
  };

  const std::int64_t start = MinutesOfCivil(spec.start);
  const std::int64_t startDay = DaysFromCivil(spec.start.year, spec.start.month, spec.start.day);
  put(DateSlot(spec.start.year, spec.start.month, spec.start.day, spec.start.hour,
               spec.start.minute, spec.start.second, spec.zoneQuarters));
  put(DiagnosticSlot(kDiagMode, static_cast<std::uint16_t>(spec.mode), 0, 0));
  std::int64_t lastDay = startDay;

  for (int k = 0; k < spec.measurements && !full(); ++k) {
    const std::int64_t minutes = start + static_cast<std::int64_t>(k) * spec.intervalMinutes;
    const CivilTime t = CivilFromMinutes(minutes);
    const std::int64_t day = DaysFromCivil(t.year, t.month, t.day);
    if (day != lastDay) {
      lastDay = day;
      put(DateSlot(t.year, t.month, t.day, 0, 0, 0, spec.zoneQuarters));
      if (spec.batteryEveryDays > 0 && (day - startDay) % spec.batteryEveryDays == 0) {
        const auto mv = static_cast<std::uint16_t>(3600 - (day - startDay) / 10);
        put(DiagnosticSlot(kDiagBattery, mv, SampleAt(spec, static_cast<double>(day - startDay), k).word1, 0));
      }
    }
    if (spec.erasedGap && spec.erasedGap->beforeMeasurement == k) {
      for (int i = 0; i < spec.erasedGap->slots; ++i) put(FlashSlot{});
    }
    if (full()) break;

    const double days = static_cast<double>(minutes - start) / 1440.0 +
                        static_cast<double>(spec.start.hour * 60 + spec.start.minute) / 1440.0;
    const SensorSample v = SampleAt(spec, days, static_cast<std::uint64_t>(k));
    const auto address = static_cast<std::uint32_t>(slots.size()) * kSlotBytes;
    if (spec.zeroMeasurement == k) {
      put(ZeroSlot());
      continue;  // the measurement is lost to the fault
    }
    FlashSlot slot = spec.device == SimDevice::Dendrometer
                         ? DendroSlot(t.hour, t.minute, v.moisture, v.word3)
                         : MeasurementSlot(t.hour, t.minute, v.moisture, v.word1, v.word2, v.word3, v.status);
    put(slot);
    out.series.push_back({t, address, SlotKind::Measurement, slot.moisture, slot.word1, slot.word2,
                          slot.word3, slot.zone});

    if (spec.device == SimDevice::Varnek) {
      for (int i = 1; i <= spec.varnekSamples && !full(); ++i) {
        const double at = days + i * 10.0 / 86400.0;
        const auto m = static_cast<std::uint16_t>(SampleAt(spec, at, static_cast<std::uint64_t>(k) * 16 + i).moisture);
        const auto va = static_cast<std::uint32_t>(slots.size()) * kSlotBytes;
        put(VarnekSlot(i * 10, m));
        CivilTime vt = t;
        vt.second = i * 10;
        out.series.push_back({vt, va, SlotKind::Varnek, static_cast<std::uint16_t>(m & 0xFFF), 0, 0, 0, 0});
      }
    }
  }
  return out;
}

}  // namespace quern::sim
