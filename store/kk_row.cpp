// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/kk_row.h"

#include <charconv>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "model/decimal.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

// Slice (pos, count) with 1-based pos, shorter where the text ends.
std::string_view Slice(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > text.size()) return {};
  return text.substr(pos - 1, count);
}

bool ParseNumber(std::string_view text, int base, int& value) {
  if (text.empty() || text.front() == '-') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

int HexInt(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  return ParseNumber(Slice(text, pos, count), 16, value) ? value : 0;
}

int DecOr2000(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  return ParseNumber(Slice(text, pos, count), 10, value) ? value : 2000;
}

// Six characters yymmdd; 0 when they do not form a date.
TDateTime SixCharDate(std::string_view text, std::size_t pos) {
  std::string_view s = Slice(text, pos, 6);
  int y = 0, m = 0, d = 0;
  TDateTime date = 0;
  if (s.size() == 6 && ParseNumber(s.substr(0, 2), 10, y) && ParseNumber(s.substr(2, 2), 10, m) &&
      ParseNumber(s.substr(4, 2), 10, d) && TryEncodeDate(y + 2000, m, d, date))
    return date;
  return 0;
}

}  // namespace

std::string_view RnbText(int rnb) {
  switch (rnb) {
    case 0: return "Wrong data";
    case 1: return "Data ok";
    case 3: return "Power on bg77 boot";
    case 7: return "Boot Up (APP RDY)";
    case 15: return "CEREG OK";
    case 31: return "OPEN PORT ";
    case 63: return "Connect LO";
    case 127: return "Send OK";
    case 255: return "Disconnect OK";
    default: return "Unknown code";
  }
}

bool DecodeDiagnosticRecord(const TMereni& m, TKKRow& row) {
  TDateTime time = 0;
  if (!TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, time)) return false;
  const std::string_view code = m.kkMerdo.view();
  const std::string_view data = m.kkMerdoData.view();
  int value = 0;
  const int codeValue = ParseNumber(code, 16, value) ? value : 0;
  switch (codeValue) {
    case 0x20EA:
    case 0x20EB:
      row.dat1 = SixCharDate(data, 1);
      row.dat2 = SixCharDate(data, codeValue == 0x20EA ? 7 : 10);
      row.merTyp = 234;
      break;
    case 0x20EC:
      row.packet = HexInt(data, 1, 4);
      row.attempt = HexInt(data, 5, 2);
      row.reason = static_cast<std::int16_t>(HexInt(data, 7, 2));
      row.rnb = static_cast<std::int16_t>(HexInt(data, 9, 2));
      row.broadCast = static_cast<std::int16_t>(HexInt(data, 11, 2));
      row.statusMsg = std::string(RnbText(row.rnb));
      break;
    case 0x20ED:
      time = SixCharDate(data, 1);
      row.timezone = static_cast<std::int16_t>(HexInt(data, 7, 2));
      row.slot = std::string(Slice(data, 9, 4));
      break;
    case 0x20EE: {
      TDateTime stamp = 0;
      // A record with an impossible date keeps the time of the last date record, so a
      // damaged diagnostic record cannot end the download.
      if (TryEncodeDateTime(DecOr2000(data, 1, 2) + 2000, DecOr2000(data, 3, 2), DecOr2000(data, 5, 2),
                            DecOr2000(data, 9, 2), DecOr2000(data, 11, 2), 0, 0, stamp))
        time = stamp;
      else
        spdlog::warn("Diagnostic record {} {} at ${:06X}: no valid date", code, data, m.Address);
      row.timezone = static_cast<std::int16_t>(DecOr2000(data, 7, 2));
      break;
    }
    default:
      break;
  }
  row.Address = m.Address;
  row.datetime = time;
  row.code = std::string(code);
  row.chunk = std::string(data);
  return true;
}

std::string DiagnosticLine(const TKKRow& row) {
  return fmt::format("{};0x{};{};{}", FormatDateTime("yyyy.mm.dd hh:nn:ss", row.datetime),
                     IntToHex(row.Address, 4), row.code, row.chunk);
}

}  // namespace quern
