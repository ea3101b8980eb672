// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One 8-byte slot of a simulated logger's flash memory, and the two texts a logger
// gives for it: the 19-character raw record of the "D" reply and the decoded record of
// the "E" reply.
#include <cstdint>
#include <string>

namespace quern::sim {

inline constexpr std::uint32_t kFlashBytes = 0x400000;  // 4 MiB, addresses 0 .. $3FFFFF
inline constexpr std::uint32_t kSlotBytes = 8;
inline constexpr std::uint32_t kFlashSlots = kFlashBytes / kSlotBytes;
inline constexpr std::uint16_t kDendroMark = 0xADC;  // sensor word 1 of a dendrometer record

enum class SlotKind : std::uint8_t {
  Erased,       // all bits set; never sent as a raw record
  Zero,         // all bits clear: a flash read fault
  Date,         // year, month, day, hour, minute, second, zone byte
  Diagnostic,   // code (year field, at most 2000) and three data words
  Measurement,  // hour, minute, moisture, three sensor words, status digit (also dendrometer)
  Varnek,       // second and moisture; hour and minute come from the record before
};

struct FlashSlot {
  SlotKind kind = SlotKind::Erased;
  std::uint8_t month = 0, day = 0;
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint8_t zone = 0;    // date: zone byte; measurement: status digit 0..9
  std::uint16_t year = 0;   // date: year; diagnostic: code
  std::uint16_t moisture = 0;            // 12-bit count
  std::uint16_t word1 = 0, word2 = 0, word3 = 0;  // 12-bit sensor words; diagnostic data

  friend bool operator==(const FlashSlot&, const FlashSlot&) = default;
};

// Diagnostic codes written by the simulated loggers.
inline constexpr std::uint16_t kDiagMode = 1;     // word1: the mode code
inline constexpr std::uint16_t kDiagFirmware = 2; // word1..3: firmware version, sub-version, hardware
inline constexpr std::uint16_t kDiagBattery = 3;  // word1: battery millivolts, word2: temperature word

// The zone byte of a date record for a zone in quarter hours, as the loggers write it:
// 128 minus the zone's two decimal digits packed as nibbles (+1 h = 4 -> 124, -1 h ->
// 132, +2.5 h = 10 -> 112), or the zone itself where that would come out at 80 or less,
// which the program reads as the zone unchanged.
std::uint8_t ZoneByte(int zoneQuarters);
int ZoneQuartersOfByte(std::uint8_t zoneByte);

// The 19 characters "@D..." of a raw record. Only for slots that are not erased.
std::string RawRecordText(const FlashSlot& slot);
void AppendRawRecordText(std::string& out, const FlashSlot& slot);

// The part after "@E=$AAAAAA;" of a decoded record: kind letter and fields.
// `hour` and `minute` give the time of day a Varnek record belongs to.
std::string DecodedRecordFields(const FlashSlot& slot, int hour, int minute);

// The 16 hexadecimal digits of the slot's content as the flash holds it.
std::string SlotContentHex(const FlashSlot& slot);

// Helpers for the generators.
FlashSlot DateSlot(int year, int month, int day, int hour, int minute, int second, int zoneQuarters);
FlashSlot MeasurementSlot(int hour, int minute, std::uint16_t moisture, std::uint16_t w1,
                          std::uint16_t w2, std::uint16_t w3, int status);
FlashSlot VarnekSlot(int second, std::uint16_t moisture);
// A dendrometer record: a measurement whose sensor word 1 is $ADC, the A/D value split
// over the moisture and word 2 fields so the probe check of the current-measurement
// decoder holds (third digit of the moisture field = second digit of word 2).
FlashSlot DendroSlot(int hour, int minute, std::uint16_t adc, std::uint16_t temperatureWord);
FlashSlot DiagnosticSlot(std::uint16_t code, std::uint16_t d1, std::uint16_t d2, std::uint16_t d3);
FlashSlot ZeroSlot();

// A temperature in degrees Celsius as a 12-bit two's complement word in 1/16 degree.
std::uint16_t TemperatureWord(double celsius);
double TemperatureOfWord(std::uint16_t word);

}  // namespace quern::sim
