// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/flash_record.h"

#include <cmath>
#include <iterator>

#include <fmt/compile.h>
#include <fmt/format.h>

namespace quern::sim {

std::uint8_t ZoneByte(int zoneQuarters) {
  const int magnitude = zoneQuarters < 0 ? -zoneQuarters : zoneQuarters;
  const int packed = (magnitude / 10) * 16 + magnitude % 10;
  // A byte up to 80 is read as the zone itself.
  if (zoneQuarters >= 0 && 128 - packed <= 80) return static_cast<std::uint8_t>(zoneQuarters);
  return static_cast<std::uint8_t>(128 - (zoneQuarters < 0 ? -packed : packed));
}

int ZoneQuartersOfByte(std::uint8_t g) {
  if (g <= 80) return g;
  const int h = 128 - g;
  return h % 16 + (h / 16) * 10;
}

void AppendRawRecordText(std::string& out, const FlashSlot& s) {
  // Compiled formats appended in place: a full memory is read as half a million of these.
  const auto to = std::back_inserter(out);
  switch (s.kind) {
    case SlotKind::Date:
      fmt::format_to(to, FMT_COMPILE("@DD{:04d}{:02d}{:02d}{:02d}{:02d}{:02d}{:02X}"), s.year, s.month, s.day,
                     s.hour, s.minute, s.second, s.zone);
      return;
    case SlotKind::Diagnostic:
      fmt::format_to(to, FMT_COMPILE("@DD{:04d}{:04X}{:04X}{:04X}"), s.year, s.word1, s.word2, s.word3);
      return;
    case SlotKind::Measurement:
      if (s.hour < 100 && s.minute < 100 && s.moisture <= 0xFFF && s.word1 <= 0xFFF && s.word2 <= 0xFFF &&
          s.word3 <= 0xFFF && s.zone < 10) {
        // The usual record, digit by digit (the format below gives the same text).
        char text[19] = {'@', 'D'};
        const auto dec2 = [&](int at, int v) {
          text[at] = static_cast<char>('0' + v / 10);
          text[at + 1] = static_cast<char>('0' + v % 10);
        };
        const auto hex3 = [&](int at, unsigned v) {
          static constexpr char kDigits[] = "0123456789ABCDEF";
          text[at] = kDigits[(v >> 8) & 0xF];
          text[at + 1] = kDigits[(v >> 4) & 0xF];
          text[at + 2] = kDigits[v & 0xF];
        };
        dec2(2, s.hour);
        dec2(4, s.minute);
        hex3(6, s.moisture);
        hex3(9, s.word1);
        hex3(12, s.word2);
        hex3(15, s.word3);
        text[18] = static_cast<char>('0' + s.zone);
        out.append(text, sizeof text);
        return;
      }
      fmt::format_to(to, FMT_COMPILE("@D{:02d}{:02d}{:03X}{:03X}{:03X}{:03X}{:1d}"), s.hour, s.minute,
                     s.moisture, s.word1, s.word2, s.word3, s.zone);
      return;
    case SlotKind::Varnek:
      fmt::format_to(to, FMT_COMPILE("@D0A{:02d}{:03X}0000000000"), s.second, s.moisture);
      return;
    case SlotKind::Zero:
      out += "@D00000000000000000";
      return;
    case SlotKind::Erased:
      break;
  }
  out += "@DFFFFFFFFFFFFFFFFF";
}

std::string RawRecordText(const FlashSlot& s) {
  std::string text;
  AppendRawRecordText(text, s);
  return text;
}

std::string SlotContentHex(const FlashSlot& s) {
  // The raw record's digits after its kind marker: sixteen hexadecimal digits.
  switch (s.kind) {
    case SlotKind::Zero:
      return "0000000000000000";
    case SlotKind::Date:
    case SlotKind::Diagnostic:
      return RawRecordText(s).substr(3, 16);
    case SlotKind::Measurement:
    case SlotKind::Varnek:
      return RawRecordText(s).substr(2, 16);
    case SlotKind::Erased:
      break;
  }
  return "FFFFFFFFFFFFFFFF";
}

std::string DecodedRecordFields(const FlashSlot& s, int hour, int minute) {
  switch (s.kind) {
    case SlotKind::Date: {
      const int zone = ZoneQuartersOfByte(s.zone);
      return fmt::format("D;{:04d}/{:02d}/{:02d},{:02d}:{:02d}:{:02d}{}{:02d}", s.year, s.month,
                         s.day, s.hour, s.minute, s.second, zone > 0 ? '+' : '-',
                         zone < 0 ? -zone : zone);
    }
    case SlotKind::Diagnostic:
      if (s.year == kDiagMode) return fmt::format("M;{:02X}", s.word1 & 0xFF);
      return "?;" + SlotContentHex(s);
    case SlotKind::Measurement:
      return fmt::format("E;{:02d}:{:02d};{:03X};{:03X};{:03X};{:03X};{:X}", s.hour, s.minute,
                         s.moisture, s.word1, s.word2, s.word3, s.zone);
    case SlotKind::Varnek:
      return fmt::format("E;{:02d}:{:02d};{:03X};000;000;000;0", hour, minute, s.moisture);
    case SlotKind::Zero:
      return "E;00:00;000;000;000;000;0";
    case SlotKind::Erased:
      break;
  }
  return "?;FFFFFFFFFFFFFFFF";
}

FlashSlot DateSlot(int year, int month, int day, int hour, int minute, int second, int zoneQuarters) {
  FlashSlot s;
  s.kind = SlotKind::Date;
  s.year = static_cast<std::uint16_t>(year);
  s.month = static_cast<std::uint8_t>(month);
  s.day = static_cast<std::uint8_t>(day);
  s.hour = static_cast<std::uint8_t>(hour);
  s.minute = static_cast<std::uint8_t>(minute);
  s.second = static_cast<std::uint8_t>(second);
  s.zone = ZoneByte(zoneQuarters);
  return s;
}

FlashSlot MeasurementSlot(int hour, int minute, std::uint16_t moisture, std::uint16_t w1,
                          std::uint16_t w2, std::uint16_t w3, int status) {
  FlashSlot s;
  s.kind = SlotKind::Measurement;
  s.hour = static_cast<std::uint8_t>(hour);
  s.minute = static_cast<std::uint8_t>(minute);
  s.moisture = moisture & 0xFFF;
  s.word1 = w1 & 0xFFF;
  s.word2 = w2 & 0xFFF;
  s.word3 = w3 & 0xFFF;
  s.zone = static_cast<std::uint8_t>(status % 10);
  return s;
}

FlashSlot VarnekSlot(int second, std::uint16_t moisture) {
  FlashSlot s;
  s.kind = SlotKind::Varnek;
  s.second = static_cast<std::uint8_t>(second);
  s.moisture = moisture & 0xFFF;
  return s;
}

FlashSlot DendroSlot(int hour, int minute, std::uint16_t adc, std::uint16_t temperatureWord) {
  const std::uint16_t high = adc >> 8, low = adc & 0xFF;
  const std::uint16_t field0 = static_cast<std::uint16_t>((high << 4) | (low & 0xF));
  const std::uint16_t field2 = static_cast<std::uint16_t>((low << 4) | 0x3);
  return MeasurementSlot(hour, minute, field0, kDendroMark, field2, temperatureWord, 0);
}

FlashSlot DiagnosticSlot(std::uint16_t code, std::uint16_t d1, std::uint16_t d2, std::uint16_t d3) {
  FlashSlot s;
  s.kind = SlotKind::Diagnostic;
  s.year = code;
  s.word1 = d1;
  s.word2 = d2;
  s.word3 = d3;
  return s;
}

FlashSlot ZeroSlot() {
  FlashSlot s;
  s.kind = SlotKind::Zero;
  return s;
}

std::uint16_t TemperatureWord(double celsius) {
  const long sixteenths = std::lround(celsius * 16.0);
  return static_cast<std::uint16_t>(sixteenths & 0xFFF);
}

double TemperatureOfWord(std::uint16_t word) {
  word &= 0xFFF;
  return (word & 0x800) ? (word - 4096) / 16.0 : word / 16.0;
}

}  // namespace quern::sim
