// SPDX-License-Identifier: GPL-3.0-or-later
// The logger commands of the device thread: serial, NB-IoT state and EEPROM, clock,
// mode, LED and the dendrometer value.
#include <cmath>

#include <fmt/format.h>

#include "model/trimmed.h"
#include "engine/thr.h"
#include "model/clock_text.h"
#include "model/format_datetime.h"
#include "model/local_clock.h"
#include "model/mode_text.h"
#include "model/number_slice.h"
#include "model/text_search.h"

namespace quern {

namespace {

bool IsSerialNumber(std::string_view s) {
  std::int64_t dec = 0;
  std::uint32_t hex = 0;
  return !s.empty() && (TryParseDec(s, dec) || TryParseHex(s, hex));
}

RDateTime UtcParts(TDateTime utc) {
  RDateTime r;
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(utc, y, mo, d, h, mi, s, ms);
  r.year = static_cast<std::uint16_t>(y);
  r.month = static_cast<std::uint16_t>(mo);
  r.day = static_cast<std::uint16_t>(d);
  r.hh = static_cast<std::uint16_t>(h);
  r.mm = static_cast<std::uint16_t>(mi);
  r.ss = static_cast<std::uint16_t>(s);
  r.Result = true;
  return r;
}

std::string HexText(std::uint32_t v) { return fmt::format("{}", v); }

}  // namespace

std::int32_t ClockZoneQuarters(const TThrSettings& s, TDateTime utcNow) {
  if (s.TimeZoneFromIni && s.ExplicitTimeZone != -255) return s.ExplicitTimeZone * 4;
  return LocalUtcOffsetMinutes(utcNow) / 15;
}

std::string ClockSetText(std::string_view format, TDateTime utcNow, std::int32_t zoneQuarters) {
  std::string text = FormatDateTime(format, utcNow);
  if (text.find('+') == std::string::npos) {
    text += zoneQuarters >= 1 ? '+' : '-';
    text += ZeroPad(zoneQuarters, 2);
  }
  return text;
}

int Thr::ReadSerialText(std::string& serial) {
  std::string reply;
  if (!CommandUntilDone("#", reply)) return -1;
  serial = std::string(Slice(TextAfter(reply, "="), 1, 8));
  if (!IsSerialNumber(serial)) {
    LogMessage(fmt::format("Cannot convert {} to serial", serial));
    return 0;
  }
  serial = Trimmed(serial);
  return 1;
}

void Thr::Read97State() {
  std::string reply;
  if (!LoggerCommand("97", reply)) return;
  auto& info = state_.fInfo;
  if (reply.find("@.") != std::string::npos) {
    fDevState.store(tGetTime);
    return;
  }
  const std::string full(TextAfter(reply, "="));
  info.nb.edit().Full97 = full;
  const std::string_view code = Slice(full, 2, 2);
  if (code == "00") info.nb.edit().St97s = "Off";
  else if (code == "01") info.nb.edit().St97s = "Paperclip wait";
  else if (code == "02") info.nb.edit().St97s = "Active";
  else info.nb.edit().St97s = "Unknown";
  const auto date = [&](int pos, int& y, int& m, int& d) {
    std::int64_t v = 0;
    y = TryParseDec(Slice(full, pos, 2), v) ? static_cast<int>(v) : 0;
    m = TryParseDec(Slice(full, pos + 2, 2), v) ? static_cast<int>(v) : 0;
    d = TryParseDec(Slice(full, pos + 4, 2), v) ? static_cast<int>(v) : 0;
    if (y > 0) y += 2000;
    TDateTime out = 0;
    return TryEncodeDate(y, m, d, out) ? out : TDateTime(0);
  };
  int y1, m1, d1, y2, m2, d2;
  info.nb.edit().Start97 = date(5, y1, m1, d1);
  info.nb.edit().Stop97 = date(12, y2, m2, d2);
  Report(y2 >= 1 && m2 >= 1 && d2 >= 1 ? t97StatusOK : t97StatusERROR);
  page_ = 0;
  fDevState.store(tReadEepromFull);
}

void Thr::ReadEepromPage() {
  std::string reply;
  if (!CommandUntilDone(fmt::format("/{}", page_), reply)) {
    if (++j_ > 6) fDevState.store(tStart);
    return;
  }
  const std::string v(TextAfter(reply, "="));
  if (v.empty()) {
    fDevState.store(tGetTime);
    return;
  }
  const auto s = [&](int pos, int count) { return Text(Slice(v, pos, count)); };
  const auto hex = [&](int pos, int count) -> std::uint32_t {
    std::uint32_t out = 0;
    return TryParseHex(Slice(v, pos, count), out) ? out : 0;
  };
  rEEPROM& e = state_.fInfo.nb.edit().eeprom97;
  switch (page_) {
    case 0:
      e.kvr_status = s(1, 2);
      e.kvr_bookm = s(3, 6);
      e.kvr_ID = s(9, 8);
      e.kvr_days = s(17, 4);
      e.kvr_led = s(29, 2);
      e.kvr_bat = s(31, 2);
      e.kvr_days_ok = HexText(hex(19, 2) * 256 + hex(17, 2));
      break;
    case 1:
      e.nb_slot = s(1, 4);
      e.nb_attempt = s(5, 2);
      e.nb_reason = s(7, 2);
      e.nb_bookm = s(9, 6);
      e.nb_closem = s(15, 6);
      e.nb_emergay = s(21, 6);
      e.nb_finalday = s(27, 6);
      break;
    case 2:
      e.nb_qccid = s(1, 20);
      e.nb_sign = s(21, 2);
      e.nb_battery = s(23, 4);
      e.nb_packet = s(27, 4);
      e.nb_operator = s(31, 2);
      break;
    default: {
      e.nb_startups = s(1, 4);
      e.nb_broadcastw = s(5, 2);
      e.nb_broadcast = s(7, 6);
      e.nb_tracking = s(13, 4);
      e.nb_eutran = s(17, 8);
      e.nb_qcsq = s(25, 8);
      e.nb_broadcast_ok = HexText((hex(11, 2) << 16) | (hex(9, 2) << 8) | hex(7, 2));
      e.nb_broadcastw_ok = fmt::format("{}", hex(5, 2) * 0.131);
      std::int64_t q = 0;
      const std::string_view qcsq = Slice(v, 25, 8);
      if (TryParseDec(qcsq, q)) {
        std::int64_t a = 0, b = 0, c = 0;
        TryParseDec(Slice(qcsq, 1, 3), a);
        TryParseDec(Slice(qcsq, 4, 3), b);
        TryParseDec(Slice(qcsq, 7, 2), c);
        e.nb_eu_rsrp = fmt::format("-{}", a);
        e.nb_eu_sinr = fmt::format("{}", static_cast<double>(b) / 5 - 20);
        e.nb_eu_rsrq = fmt::format("-{}", c);
      }
      break;
    }
  }
  Report(tReadEepromFull);
  if (++page_ > 3) {
    page_ = 1;
    fDevState.store(tMeteo);
  }
}

bool Thr::ReadClock(RDateTime& r) {
  std::string reply;
  if (!LoggerCommand("C", reply)) return false;
  r = RDateTime{};
  r.Rep = reply;
  ExtractDateTime(reply, '=', r);
  return true;
}

bool Thr::ReadDeviceTime() {
  RDateTime r;
  if (!ReadClock(r)) return false;
  const TDateTime dt = ClockToDateTime(r);
  if (dt == 0) {
    Report(tGetTimeError, "Cannot convert time from quern");
    return false;
  }
  StoreDeviceTime(r, dt);
  return true;
}

void Thr::StoreDeviceTime(const RDateTime& r, TDateTime dt) {
  state_.fDeviceTime = dt;
  auto& info = state_.fInfo;
  info.year = r.year;
  info.month = static_cast<std::uint8_t>(r.month);
  info.day = static_cast<std::uint8_t>(r.day);
  info.hh = static_cast<std::uint8_t>(r.hh);
  info.mm = static_cast<std::uint8_t>(r.mm);
  info.ss = static_cast<std::uint8_t>(r.ss);
  info.dateTime = dt;
  info.gtm = r.timezone / 4;
}

std::int32_t Thr::ClockOffset(RDateTime& logger, bool& read) {
  const RDateTime computer = UtcParts(UtcNow());
  read = ReadClock(logger);
  if (!read) return 255;
  std::int32_t d = ClockDifference(computer, logger);
  // Three days or more apart is a wrong clock too, not a correct one.
  const TDateTime lt = ClockToDateTime(logger);
  if (lt == 0 || std::fabs(ClockToDateTime(computer) - lt) >= 3.0) d = 255;
  return d;
}

std::int32_t Thr::CompareClock() {
  RDateTime logger;
  bool read = false;
  const std::int32_t d = ClockOffset(logger, read);
  if (!read || d < 0 || d > 5) return -1;
  Report(tTestTimeOK);
  return d;
}

bool Thr::SetClock(RDateTime& r) {
  const TDateTime now = UtcNow();
  const std::string text = ClockSetText(settings_.TimeFormat, now, ClockZoneQuarters(settings_, now));
  std::string reply;
  if (!LoggerCommand("C=" + text, reply)) return false;
  r = RDateTime{};
  r.Rep = reply;
  ExtractDateTime(reply, '=', r);
  return true;
}

bool Thr::ReadMode(bool* replied) {
  std::string reply;
  const bool ok = LoggerCommand("M", reply);
  if (replied) *replied = ok;
  if (!ok) return false;
  auto& info = state_.fInfo;
  const std::string two(Slice(TextAfter(reply, "="), 1, 2));
  std::uint32_t code = 0;
  if (two.size() != 2 || !TryParseHex(two, code)) {
    info.fMode = 255;
    info.ctx.edit().Modes = "Error";
    Report(tMeteo, fmt::format("Cannot decode mode to {}", two));
    return false;
  }
  info.fMode = static_cast<std::uint8_t>(code);
  info.ctx.edit().Modes = ModeText(info.fMode);
  state_.fMereni.fMode = info.fMode;
  Report(tMeteo);
  return true;
}

bool Thr::ReadLed() {
  std::string reply;
  if (!CommandUntilDone("L", reply)) return false;
  const bool on = TextAfter(reply, "=") == "01";
  state_.fInfo.DiodeSet = on ? 1 : 0;
  Report(on ? tLedOn : tLedOff);
  return true;
}

void Thr::ReadAdValue() {
  std::string reply;
  if (!CommandUntilDone("H", reply)) return;
  const auto slash = reply.find('/');
  if (slash == std::string::npos) return;
  std::uint32_t raw = 0;
  if (!TryParseHex(Trimmed(std::string_view(reply).substr(slash + 1)), raw)) return;
  auto& info = state_.fInfo;
  info.ADVal = AdToMicrometres(settings_, static_cast<std::int32_t>(raw));
  const TDeviceType t = info.DeviceType;
  if (t == dTermoChron || t == dAD || t == dAdMicro || t == d97) Report(tInfoAD);
  if (!(info.DeviceType == dAD && settings_.SetupAD)) fDevState.store(tMeteo);
}

void Thr::SendModeCommand(std::int32_t code, bool& ok) {
  const std::string cmd = code > 127 ? fmt::format("M={:x}", code) : fmt::format("M=0{}", code);
  std::string reply;
  ok = LoggerCommand(cmd, reply);
}

}  // namespace quern
