// SPDX-License-Identifier: GPL-3.0-or-later
#include "parser/record_decoder.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/clock_text.h"
#include "model/data_line.h"
#include "model/field_split.h"
#include "model/firmware.h"
#include "model/header_codec.h"
#include "model/number_slice.h"
#include "model/temp12.h"

namespace quern {

namespace {

constexpr double kOneMinute = 1.0 / 1440.0;

std::int32_t StatusOfKind(TDeviceType t) { return MvsOfDeviceType(t); }

std::int32_t DaysSince(TDateTime date, TDateTime now) {
  if (now <= date) return 0;
  return static_cast<std::int32_t>(DaysBetween(now, date));
}

// The pointer of a closing line's field 0 ("@E=$0001A0"): the hexadecimal digits after
// "$", 0 when there are none.
std::int32_t PointerOfField(std::string_view f) {
  const auto eq = f.find('=');
  if (eq == std::string_view::npos) return 0;
  return HexInt(f.substr(eq + 1), 2, 6);
}

}  // namespace

TDeviceType DeviceTypeOfSerial(std::string_view serial, bool showMicro) {
  std::int64_t head = 0;
  if (!TryParseDec(Slice(serial, 1, 2), head)) return dQuern4;
  switch (head) {
    case 91: return dTermoChron;
    case 92: return showMicro ? dAdMicro : dAD;
    case 93: return dQuern3;
    case 97: return d97;
    default: return dQuern4;
  }
}

bool IsZeroRecordText(std::string_view chunk) {
  return chunk.find("@D0000000000000000") != std::string_view::npos ||
         chunk.find("E;00:00;000;000;000;000") != std::string_view::npos;
}

bool IsDateRecordText(std::string_view record) {
  if (record.starts_with("@DD")) return DecYear(record, 4, 4) > 2000;
  const std::size_t kind = record.find(';');
  return record.starts_with("@E=") && kind != std::string_view::npos && record.substr(kind + 1).starts_with("D;");
}

std::int32_t ZoneOfByte(std::int32_t g) {
  if (g <= 80) return g;
  const std::int32_t h = 128 - g;
  return (h % 16) + (h / 16) * 10;
}

void TRecordDecoder::ResetDate() {
  fMereni = TMereni{};
  fStareMereni = TMereni{};
  fPredDat = TMereni{};
  fDat = 0;
  fVarnek = false;
  fParserVarnek = false;
  fFw23Fix = false;
}

std::int32_t TRecordDecoder::AdToMicrometres(std::int32_t a) const {
  if (!ShowMicro) return a;
  if (a < 256) return 8890;
  if (a < 1280) return 0;
  return static_cast<std::int32_t>((a - MicroInter) * MicroSlope + 0.5);
}

TDeviceType TRecordDecoder::ResolvedKind() {
  if (DeviceType == dUnknown && UnknownKindFromSerial) return DeviceTypeOfSerial(Serial, ShowMicro);
  return DeviceType;
}

void TRecordDecoder::MarkVarnek() {
  if (!fVarnek && OnVarnek) OnVarnek();
  fVarnek = true;
}

void TRecordDecoder::Status(std::int32_t panel, std::string_view text) {
  if (OnStatus) OnStatus(panel, text);
}

void TRecordDecoder::Log(std::string_view text) {
  if (OnLog) OnLog(text);
}

TRecordKind TRecordDecoder::DecodeRawRecord(std::int32_t a, std::string_view r) {
  if (r.find("@DD") != std::string_view::npos) {
    DecodeDateRecord(a, r);
    return DecYear(r, 4, 4) <= 2000 ? TRecordKind::Diagnostic : TRecordKind::Date;
  }
  DecodeDataRecord(a, r);
  return TRecordKind::Measurement;
}

void TRecordDecoder::DecodeDateRecord(std::int32_t a, std::string_view r) {
  const std::int32_t year = DecYear(r, 4, 4);
  if (year <= 2000) {
    fMereni.Address = a;
    fMereni.kkMerdo = Slice(r, 4, 4);
    fMereni.kkMerdoData = Slice(r, 8, 12);
    if (OnDiagnostic) OnDiagnostic(fMereni);
    return;
  }
  CopyTimeAndTemps(fMereni, fPredDat);
  fMereni.year = RangeChecked<std::uint16_t>(year);
  fMereni.month = DecByte(r, 8, 2);
  fMereni.day = DecByte(r, 10, 2);
  fMereni.hh = DecByte(r, 12, 2);
  fMereni.mm = DecByte(r, 14, 2);
  fMereni.ss = DecByte(r, 16, 2);
  fMereni.gtm = ZoneOfByte(HexByte(r, 18, 2));
  TDateTime date = 0;
  if (TryEncodeDate(fMereni.year, fMereni.month, fMereni.day, date)) {
    fDat = date;
    Status(0, fmt::format("{:02d}.{:02d}.{}: Remain:{:3d} days", fMereni.day, fMereni.month,
                          fMereni.year, DaysSince(date, Clock ? Clock() : 0)));
  } else {
    Log(fmt::format("Cannot convert yyyy:{} mm:{} dd:{} to dateTime", fMereni.year, fMereni.month,
                    fMereni.day));
  }
}

void TRecordDecoder::ApplyStatusByKind(bool statusFromRecord, std::int32_t statusDigit) {
  TDeviceType kind = DeviceType;
  if (kind == dUnknown) {
    if (!UnknownKindFromSerial) {
      fMereni.mvs = -1;
      return;
    }
    kind = DeviceTypeOfSerial(Serial, ShowMicro);
    DeviceType = kind;
  }
  switch (kind) {
    case dQuern3:
      if (statusFromRecord) fMereni.mvs = statusDigit;
      break;
    case dAD:
      if (ShowMicro) DeviceType = kind = dAdMicro;
      fMereni.mvs = StatusOfKind(kind);
      break;
    default:
      fMereni.mvs = StatusOfKind(kind);
      break;
  }
}

void TRecordDecoder::EncodeDateTime(TMereni& m) {
  TDateTime dt = 0;
  if (TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, dt)) {
    m.dateTime = dt;
  } else if (TryEncodeDate(m.year, m.month, m.day, dt)) {
    m.ErFlag = kErNoTime;
    m.dateTime = dt;
  } else {
    m.ErFlag = kErNoDate;
    m.dateTime = 0;
  }
}

void TRecordDecoder::SetTimeDelta(TMereni& m) {
  // On ms-rounded values, so 30 minutes apart is exactly 30/1440 day.
  const TDateTime before = fStareMereni.dateTime;
  if (before >= kOneMinute && m.dateTime > 0) {
    const std::int64_t ms = DateTimeToMilliseconds(m.dateTime) - DateTimeToMilliseconds(before);
    m.timeDelta = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  } else {
    m.timeDelta = 0;
  }
}

void TRecordDecoder::Emit(TMereni& m) {
  m.idx = fEventsCount;
  m.BlockOper = 0;
  if (OnMereni) OnMereni(m);
  // Formatted only for a listener: a download decodes half a million records.
  if (OnLog)
    Log(fmt::format("{};{:02d}:{:02d}:{:02d};{};{};{};{};{};{};{};", fEventsCount, m.hh, m.mm, m.ss, m.gtm,
                    m.t1, m.t2, m.t3, m.hum, m.mvs, m.ErFlag));
  ++fEventsCount;
}

void TRecordDecoder::DecodeDataRecord(std::int32_t a, std::string_view r) {
  TMereni& m = fMereni;
  m.Address = a;
  const TDeviceType kind = ResolvedKind();
  bool statusFromRecord = false;
  std::int32_t statusDigit = 0;
  if (Slice(r, 3, 2) == "0A") {
    m.ss = DecByte(r, 5, 2);
    m.t1 = m.t2 = m.t3 = kNoTemperature;
    m.hum = HexInt(r, 7, 3);
    m.mvs = 0;
    m.ErFlag = m.hum > 0xFFFE ? kErHumOverflow : kErValid;
    MarkVarnek();
  } else if (Slice(r, 10, 3) == "ADC") {
    m.hh = DecByte(r, 3, 2);
    m.mm = DecByte(r, 5, 2);
    m.ss = 0;
    m.ErFlag = kErValid;
    std::uint32_t adc = 0;
    std::string digits(Slice(r, 7, 2));
    digits.append(Slice(r, 13, 2));
    m.adc = TryParseHex(digits, adc) ? static_cast<std::int32_t>(adc) : 0;
    m.hum = AdToMicrometres(m.adc);
    m.tt1 = static_cast<std::uint16_t>(HexInt(r, 16, 3) & 0xFFF);
    m.t1 = DecodeTemp12(m.tt1);
    if (kind != dAD && kind != dAdMicro) m.adc = m.hum = HumNan;
    m.t2 = m.t3 = TmpNan;
  } else {
    m.hh = DecByte(r, 3, 2);
    m.mm = DecByte(r, 5, 2);
    if (m.mm > 60) m.mm = static_cast<std::uint8_t>(m.mm - 60);
    m.ss = 0;
    m.hum = HexInt(r, 7, 3);
    m.ErFlag = m.hum > 0xFFFE ? kErHumOverflow : kErValid;
    // Hour, minute and the twelve value digits lie side by side: one slice, no string.
    m.Hollis = Slice(r, 3, 2 + 2 + 12);
    m.tt1 = static_cast<std::uint16_t>(HexInt(r, 10, 3) & 0xFFF);
    m.tt2 = static_cast<std::uint16_t>(HexInt(r, 13, 3) & 0xFFF);
    m.tt3 = static_cast<std::uint16_t>(HexInt(r, 16, 3) & 0xFFF);
    m.t1 = DecodeTemp12(m.tt1);
    m.t2 = DecodeTemp12(m.tt2);
    m.t3 = DecodeTemp12(m.tt3);
    if (kind == dTermoChron) {
      m.t2 = m.t3 = TmpNan;
      m.hum = HumNan;
    }
    statusDigit = DecByte(r, 19, 1);
    m.mvs = statusDigit;
    statusFromRecord = true;
  }
  ApplyStatusByKind(statusFromRecord, statusDigit);
  m.DeviceType = DeviceType == dUnknown ? kind : DeviceType;
  m.serial = Serial;
  EncodeDateTime(m);
  m.ReplyChunk = r;
  SetTimeDelta(m);
  CopyTimeAndTemps(m, fStareMereni);
  Emit(m);
}

TSplitReply TRecordDecoder::SplitDataReply(std::string_view reply, std::int32_t a) {
  TSplitReply out;
  std::string_view s = reply;
  if (s.find("@D") == std::string_view::npos) {
    out.rest = s;
    return out;
  }
  while (s.size() >= kRawRecordLength) {
    if (!s.starts_with("@D")) {
      // Not a record: resynchronise on the next one rather than decode noise.
      const auto next = s.find("@D", 1);
      ++out.skipped;
      if (next == std::string_view::npos) break;
      s.remove_prefix(next);
      continue;
    }
    const std::string_view r = s.substr(0, kRawRecordLength);
    if (DecodeRawRecord(a, r) == TRecordKind::Measurement) out.hadMeasurement = true;
    ++out.records;
    s.remove_prefix(kRawRecordLength);
    if (s.size() < 5) break;
    a += 8;
    if (s.find("@D") == std::string_view::npos) break;
  }
  out.rest = s;
  return out;
}

TEventLine TRecordDecoder::DecodeEventLine(std::string_view line) {
  TMereni& m = fMereni;
  const std::vector<std::string> f = SplitText(line, ';');
  if (f.size() < 2) {
    m.ErFlag = kErHumOverflow;
    return TEventLine::Failed;
  }
  const auto field = [&](std::size_t i) { return i < f.size() ? std::string_view(f[i]) : std::string_view(); };
  const std::string_view kind = field(1);
  if (kind == "E") {
    const std::string_view hm = field(2);
    const std::uint8_t hh = DecByte(hm, 1, 2);
    const std::uint8_t mm = DecByte(hm, 4, 2);
    const std::uint8_t prevHour = fStareMereni.hh;
    std::string joined;
    for (std::size_t i = 3; i <= 7; ++i) {
      if (i > 3) joined += ';';
      joined.append(field(i));
    }
    m.TmpNan = TmpNan;
    m.HumNan = HumNan;
    m.MvcNan = MvcNan;
    m.Address = PointerOfField(field(0));
    m.ErFlag = kErValid;
    const TDeviceType resolved = ResolvedKind();
    m.DeviceType = resolved;
    m.hh = hh;
    m.mm = mm;
    m.ss = (mm == fStareMereni.mm && fStareMereni.dateTime > 0) ? static_cast<std::uint8_t>(fStareMereni.ss + 10) : 0;
    const bool sameMinute = fStareMereni.dateTime > 0 && mm == fStareMereni.mm && hh == fStareMereni.hh;
    DecodeDataLine(joined, m);
    if (joined.find("000;000;000;000") != std::string::npos) m.ErFlag = kErMasked;
    // The decoded form of a Varnek record: a moisture count in the minute of the
    // measurement before, no temperature words. It carries no temperatures, as the raw
    // record does not.
    if ((fVarnek || fParserVarnek) && sameMinute && field(4) == "000" && field(5) == "000" && field(6) == "000") {
      m.t1 = m.t2 = m.t3 = kNoTemperature;
      MarkVarnek();
    }
    // A Thermochron has no moisture sensor: its placeholder, as in a raw record.
    if (resolved == dTermoChron) m.hum = HumNan;
    const std::int32_t lineStatus = m.mvs;
    ApplyStatusByKind(true, mm > 60 ? 1 : lineStatus);
    if (DeviceType == dAD || DeviceType == dAdMicro) m.hum = AdToMicrometres(m.hum);
    if (DeviceType != dUnknown) m.DeviceType = DeviceType;
    if (fFw23Fix && prevHour > 22 && hh == 0) {
      TDateTime d = 0;
      if (TryEncodeDate(m.year, m.month, m.day, d)) {
        const TDateTimeFields next = DecodeDateTime(IncDay(d));
        m.year = static_cast<std::uint16_t>(next.year);
        m.month = static_cast<std::uint8_t>(next.month);
        m.day = static_cast<std::uint8_t>(next.day);
      }
    }
    if (m.year > 42400) {
      Log("The DATE part of the measure was not set. Reset to 14.6.2013");
      m.year = 2013;
      m.month = 6;
      m.day = 14;
      fFw23Fix = true;
    }
    m.serial = Serial;
    m.ReplyChunk = line;
    EncodeDateTime(m);
    SetTimeDelta(m);
    CopyTimeAndTemps(m, fStareMereni);
    Emit(m);
    return TEventLine::Measurement;
  }
  if (kind == "D" || kind == "C") {
    RDateTime R;
    std::string text = "=";
    text.append(field(2));
    ExtractDateTime(text, '=', R);
    if (!IsValidDate(R.year, R.month, R.day)) {
      Log(fmt::format("Cannot read the date of {}", line));
      return kind == "D" ? TEventLine::Date : TEventLine::Other;
    }
    m.year = R.year;
    m.month = static_cast<std::uint8_t>(R.month);
    m.day = static_cast<std::uint8_t>(R.day);
    m.hh = static_cast<std::uint8_t>(R.hh);
    m.mm = static_cast<std::uint8_t>(R.mm);
    m.ss = static_cast<std::uint8_t>(R.ss);
    TDateTime date = 0;
    TryEncodeDate(R.year, R.month, R.day, date);
    Status(0, fmt::format("{:02d}.{:02d}.{}: Remain:{:3d} days", R.day, R.month, R.year,
                          DaysSince(date, Clock ? Clock() : 0)));
    if (kind == "C") {
      m.gtm = R.timezone;
      m.Res = R.Result;
      m.Msg = R.Msg;
      return TEventLine::Other;
    }
    if (fParserVarnek) m.ss = 0;
    // The zone travels with the date, as in a raw date record.
    if (R.Result) m.gtm = R.timezone;
    fDat = date;
    fFw23Fix = false;
    return TEventLine::Date;
  }
  if (kind == "M") {
    std::uint32_t mode = 0;
    if (!TryParseHex(field(2), mode) || mode > 0xFF) return TEventLine::Failed;
    m.fMode = static_cast<std::uint8_t>(mode);
    fParserVarnek = (mode & 0x20) != 0;
    // A logger in Varnek mode: its lines carry seconds from the first one on.
    if (fParserVarnek) MarkVarnek();
    return TEventLine::Other;
  }
  if (kind == "&") {
    RFirmware F;
    DecodeHeader(field(2), F);
    m.fw = F.Fw;
    m.sub = F.Sub;
    m.hw = F.Hw;
    return TEventLine::Other;
  }
  if (kind == "A") {
    m.ctx.edit().Adapter = field(2);
    return TEventLine::Other;
  }
  if (kind == "X") return TEventLine::Other;
  if (kind == "?") {
    m.ErFlag = kErMasked;
    return TEventLine::Other;
  }
  Log("Vac engine ERROR, unknown state from viewer");
  return TEventLine::Failed;
}

}  // namespace quern
