#include "store/data_line.h"

#include "model/decimal.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

bool YearInRange(int year) { return year >= 2001 && year <= 2099; }

void AppendField(std::string& out, std::int64_t v) {
  AppendInt(out, v);
  out += ';';
}

void AppendField(std::string& out, double v, char sep) {
  AppendFloatToStr(out, v, sep);
  out += ';';
}

void AppendDateField(std::string& out, TDateTime dt, std::string_view format) {
  AppendFormatDateTime(out, format, dt);
  out += ';';
}

}  // namespace

bool CheckMereni(TMereni& m) {
  if (!YearInRange(m.year)) return false;
  const std::uint8_t kept = m.ErFlag;
  m.ErFlag = kErValid;
  auto mask = [&m](std::uint8_t& part, int limit, std::uint8_t bits) {
    if (part > limit) {
      part &= bits;
      m.ErFlag = kErMasked;
    }
  };
  mask(m.hh, 60, 0x3C);
  mask(m.mm, 60, 0x3C);
  mask(m.ss, 60, 0x3C);
  mask(m.month, 12, 0x0C);
  mask(m.day, 31, 0x3C);
  if (m.ErFlag == kErValid) m.ErFlag = kept;
  if (m.dateTime < 1.0) {
    if (!TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, m.dateTime)) {
      m.ErFlag = kErNoTime;
      if (!TryEncodeDate(m.year, m.month, m.day, m.dateTime)) {
        m.dateTime = 0;
        m.ErFlag = kErNoDate;
      }
    }
  }
  return true;
}

void AppendDataLine(std::string& out, const TMereni& m, bool calibrated, const TLineFormat& format) {
  if (!YearInRange(m.year)) return;
  const char sep = format.decimalSeparator;
  AppendField(out, m.idx);
  AppendDateField(out, m.dateTime, format.dateTimeFormat);
  AppendField(out, m.gtm);
  AppendField(out, m.t1, sep);
  AppendField(out, m.t2, sep);
  AppendField(out, m.t3, sep);
  AppendField(out, m.hum);
  if (calibrated) {
    AppendFloat(out, m.v_full * 100, 1, sep);
    out += ';';
    AppendField(out, m.mvs);
  } else {
    AppendField(out, m.mvs);
    AppendField(out, m.ErFlag);
  }
}

void AppendTableLine(std::string& out, const TMereniRow& row, const TLineFormat& format) {
  const char sep = format.decimalSeparator;
  AppendField(out, row.pkey);
  AppendDateField(out, row.datetime, format.dateTimeFormat);
  AppendField(out, row.gtm);
  AppendField(out, row.t1, sep);
  AppendField(out, row.t2, sep);
  AppendField(out, row.t3, sep);
  AppendField(out, row.hum);
  AppendField(out, row.mvs);
  AppendField(out, row.ErrFlag);
}

}  // namespace quern
