// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/data_line.h"

#include <charconv>
#include <cctype>
#include <cmath>

#include "model/decimal.h"
#include "model/format_datetime.h"

namespace quern {

TLineFormat::TLineFormat(std::string_view dateTimeFormat, char decimalSeparator)
    : format_(dateTimeFormat), separator_(decimalSeparator) {
  const TFormatSettings& fs = DefaultFormatSettings();
  bool afterHour = false;
  std::string_view f = format_;
  auto run = [&f](char c) {
    std::size_t n = 0;
    while (n < f.size() && std::tolower(static_cast<unsigned char>(f[n])) == c) ++n;
    return n;
  };
  while (!f.empty()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f.front())));
    const std::size_t n = std::isalpha(static_cast<unsigned char>(c)) ? run(c) : 1;
    Token token = kLiteral;
    char literal = f.front();
    if (c == 'y' && n == 4) token = kYear4;
    else if (c == 'y' && n == 2) token = kYear2;
    else if (c == 'm' && n == 2) token = afterHour ? kMinute : kMonth;
    else if (c == 'd' && n == 2) token = kDay;
    else if (c == 'h' && n == 2) token = kHour;
    else if (c == 'n' && n == 2) token = kMinute;
    else if (c == 's' && n == 2) token = kSecond;
    else if (c == 'z' && n == 3) token = kMilli;
    else if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'' || c == '"') return;  // not direct
    else if (c == '/') literal = fs.DateSeparator;
    else if (c == ':') literal = fs.TimeSeparator;
    if (token != kLiteral) afterHour = token == kHour;
    items_.push_back({token, literal});
    f.remove_prefix(n);
  }
  direct_ = true;
}

void TLineFormat::AppendDateTime(std::string& out, TDateTime dt) const {
  if (!direct_) {
    AppendFormatDateTime(out, format_, dt);
    return;
  }
  const TDateTimeFields t = DecodeDateTime(dt);
  char buffer[64];
  char* p = buffer;
  auto two = [&p](int v) {
    *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  for (const Item& item : items_) {
    if (p > buffer + sizeof buffer - 4) {
      out.append(buffer, p);
      p = buffer;
    }
    switch (item.token) {
      case kYear4: two(t.year / 100); two(t.year % 100); break;
      case kYear2: two(t.year % 100); break;
      case kMonth: two(t.month); break;
      case kDay: two(t.day); break;
      case kHour: two(t.hour); break;
      case kMinute: two(t.minute); break;
      case kSecond: two(t.second); break;
      case kMilli: *p++ = static_cast<char>('0' + t.msec / 100); two(t.msec % 100); break;
      case kLiteral: *p++ = item.literal; break;
    }
  }
  out.append(buffer, p);
}

namespace {

void AppendField(std::string& out, std::int64_t v) {
  AppendInt(out, v);
  out += ';';
}

// The general float form. Values with at most four decimals (every temperature a
// sensor word gives) are written directly; the rest by the general formatter.
void AppendField(std::string& out, double v, char sep) {
  const double scaled = v * 10000;
  if (std::fabs(v) < 1e9 && scaled == std::nearbyint(scaled) && scaled / 10000 == v) {
    std::int64_t n = static_cast<std::int64_t>(scaled);
    char buffer[32];
    char* p = buffer;
    if (n < 0) {
      *p++ = '-';
      n = -n;
    }
    p = std::to_chars(p, buffer + sizeof buffer, n / 10000).ptr;
    if (int frac = static_cast<int>(n % 10000); frac != 0) {
      *p++ = sep;
      for (int unit = 1000; frac != 0; unit /= 10) {
        *p++ = static_cast<char>('0' + frac / unit);
        frac %= unit;
      }
    }
    *p++ = ';';
    out.append(buffer, p);
    return;
  }
  AppendFloatToStr(out, v, sep);
  out += ';';
}

void AppendDateField(std::string& out, TDateTime dt, const TLineFormat& format) {
  format.AppendDateTime(out, dt);
  out += ';';
}

}  // namespace

bool CheckMereni(TMereni& m) {
  if (!HasDate(m)) return false;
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
  if (!HasDate(m)) return;
  const char sep = format.decimalSeparator();
  AppendField(out, m.idx);
  AppendDateField(out, m.dateTime, format);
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
  const char sep = format.decimalSeparator();
  AppendField(out, row.pkey);
  AppendDateField(out, row.datetime, format);
  AppendField(out, row.gtm);
  AppendField(out, row.t1, sep);
  AppendField(out, row.t2, sep);
  AppendField(out, row.t3, sep);
  AppendField(out, row.hum);
  AppendField(out, row.mvs);
  AppendField(out, row.ErrFlag);
}

}  // namespace quern
