// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/viewer_line.h"

#include <vector>

#include "model/datetime.h"
#include "model/decimal.h"
#include "model/errors.h"
#include "model/field_split.h"
#include "model/float_any_sep.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

// Plain decimal integers of up to 9 digits directly, anything else through TryStrToInt.
std::int32_t IntOrZero(std::string_view s) {
  std::size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  if (i < s.size() && s.size() - i <= 9) {
    std::int32_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    if (i == s.size() && s.size() > (negative ? 1u : 0u)) return negative ? -v : v;
  }
  std::int32_t v = 0;
  return TryStrToInt(s, v) ? v : 0;
}

// "-12.5" or "12,5" with at most 15 digits: the integer of the digits divided by a
// power of ten, which is the correctly rounded value, as the general parser gives.
// Anything else goes through TryParseFloatAnySep.
bool FloatOf(std::string_view s, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) ++i;
  std::int64_t mantissa = 0;
  int digits = 0, fraction = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + (c - '0');
      if (++digits > 15) break;
      if (fraction >= 0) ++fraction;
    } else if ((c == '.' || c == ',') && fraction < 0 && digits > 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  if (i == s.size() && digits > 0 && digits <= 15 && fraction != 0) {
    const double v = static_cast<double>(mantissa) / kPow10[fraction < 0 ? 0 : fraction];
    out = negative ? -v : v;
    return true;
  }
  char sep = '.';
  return TryParseFloatAnySep(s, out, sep);
}

// Splits at ";" unless the line holds more "," than ";" (DetectFieldSeparator), in one
// pass for the usual ";" line.
void SplitLine(std::string_view line, std::vector<std::string_view>& f) {
  f.clear();
  std::size_t start = 0, commas = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';') {
      f.push_back(line.substr(start, i - start));
      start = i + 1;
    } else if (line[i] == ',') {
      ++commas;
    }
  }
  f.push_back(line.substr(start));
  if (commas > f.size() - 1) SplitFields(line, ',', f);
}

// Where year, month and day stand in a numeric short date format ("yyyy.mm.dd" gives
// 0, 1, 2); false for formats with names or other tokens.
struct TDateOrder {
  std::string format;
  bool numeric = false;
  int year = 0, month = 1, day = 2;
};

const TDateOrder& OrderOf(const std::string& format) {
  thread_local TDateOrder cached;
  if (cached.format == format && !cached.format.empty()) return cached;
  cached = TDateOrder{format};
  int k = 0, seen = 0;
  std::size_t i = 0;
  while (i < format.size() && k < 3) {
    const char c = static_cast<char>(format[i] | 0x20);
    if (c != 'y' && c != 'm' && c != 'd') {
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < format.size() && static_cast<char>(format[i + n] | 0x20) == c) ++n;
    if ((c == 'm' || c == 'd') && n > 2) return cached;
    (c == 'y' ? cached.year : c == 'm' ? cached.month : cached.day) = k;
    seen |= c == 'y' ? 1 : c == 'm' ? 2 : 4;
    ++k;
    i += n;
  }
  cached.numeric = k == 3 && seen == 7;
  return cached;
}

// Reads up to 4 digits; false when there are none.
bool Digits(std::string_view s, std::size_t& i, int& v, std::size_t& n) {
  v = 0;
  n = 0;
  while (i < s.size() && n < 5 && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  return n > 0 && n < 5;
}

// The usual "date hh:nn[:ss]" with a four-digit year, read without the general parser;
// false whenever the text has any other shape (the general parser then decides).
bool TryFastDateTime(std::string_view s, const TFormatSettings& fs, TDateTime& out, TDateTimeFields& parts) {
  const TDateOrder& order = OrderOf(fs.ShortDateFormat);
  if (!order.numeric) return false;
  int d[3] = {};
  std::size_t i = 0, n = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0 && (i >= s.size() || s[i++] != fs.DateSeparator)) return false;
    if (!Digits(s, i, d[k], n)) return false;
    if (k == order.year && n != 4) return false;
  }
  if (i >= s.size() || s[i] != ' ') return false;
  while (i < s.size() && s[i] == ' ') ++i;
  int t[3] = {};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() && k == 2) break;
      if (i >= s.size() || s[i++] != fs.TimeSeparator) return false;
    }
    if (!Digits(s, i, t[k], n) || n > 2) return false;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i != s.size()) return false;
  parts = TDateTimeFields{d[order.year], d[order.month], d[order.day], t[0], t[1], t[2], 0};
  return TryEncodeDateTime(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second, 0, out);
}

}  // namespace

TViewerLine ReadViewerLine(std::string_view line, const TFormatSettings& fs) {
  thread_local std::vector<std::string_view> f;
  SplitLine(line, f);
  TViewerLine l;
  l.fields = f.size();
  if (f.size() < 2) return l;
  const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };

  TDateTime dt = 0;
  TDateTimeFields parts;
  const bool fast = TryFastDateTime(field(1), fs, dt, parts) && dt > 3000;
  if (!fast) {
    // A time alone (below 1) carries no date.
    if (!TryStrToDateTime(field(1), dt, fs) || dt < 1 || dt > MaxDateTime) dt = 0;
    if (dt > 0) parts = DecodeDateTime(dt);
  }
  l.dateTime = dt;
  if (dt > 0) {
    l.year = static_cast<std::uint16_t>(parts.year);
    l.month = static_cast<std::uint8_t>(parts.month);
    l.day = static_cast<std::uint8_t>(parts.day);
    l.hh = static_cast<std::uint8_t>(parts.hour);
    l.mm = static_cast<std::uint8_t>(parts.minute);
    l.ss = static_cast<std::uint8_t>(parts.second);
  }
  l.gtm = IntOrZero(field(2));
  double* const temps[] = {&l.t1, &l.t2, &l.t3};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!FloatOf(field(3 + i), *temps[i])) *temps[i] = kNoTemperature;
  }
  l.hum = IntOrZero(field(6));
  l.mvs = IntOrZero(field(7));
  std::int32_t flag = 0;
  if (f.size() > 8 && TryStrToInt(field(8), flag) && flag >= 0 && flag <= 255)
    l.ErFlag = static_cast<std::uint8_t>(flag);
  return l;
}

std::size_t ApplyViewerLine(const TViewerLine& l, TMereni& m, TDateTime* own) {
  if (l.fields < 2) return l.fields;
  if (l.dateTime > 3000) m.dateTime = l.dateTime;
  // Never the previous line's date: a line without one is written without one.
  m.year = l.year;
  m.month = l.month;
  m.day = l.day;
  m.hh = l.hh;
  m.mm = l.mm;
  m.ss = l.ss;
  if (own) *own = l.dateTime;
  m.gtm = l.gtm;
  m.t1 = l.t1;
  m.t2 = l.t2;
  m.t3 = l.t3;
  m.hum = l.hum;
  m.mvs = l.mvs;
  m.ErFlag = l.ErFlag;
  return l.fields;
}

std::size_t ParseViewerLine(std::string_view line, const TFormatSettings& fs, TMereni& m, TDateTime* own) {
  return ApplyViewerLine(ReadViewerLine(line, fs), m, own);
}

}  // namespace quern
