// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/date_format.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "model/decimal.h"
#include "model/field_split.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

std::string_view Field1(std::string_view line) {
  const std::vector<std::string_view> f = SplitFields(line, DetectFieldSeparator(line));
  return f.size() > 1 ? f[1] : std::string_view();
}

bool IsInt(std::string_view s, std::int32_t& v) { return !s.empty() && TryStrToInt(s, v); }

bool HasAmPm(std::string_view s) {
  return s.find("AM") != std::string_view::npos || s.find("PM") != std::string_view::npos;
}

}  // namespace

std::string_view DatePart(std::string_view dateTime) {
  const auto blank = dateTime.find(' ');
  return blank == std::string_view::npos ? dateTime : dateTime.substr(0, blank);
}

bool HasSeconds(std::string_view dateTime) {
  const auto blank = dateTime.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view time = dateTime.substr(blank + 1);
  return std::count(time.begin(), time.end(), ':') >= 2;
}

bool FormatShowsSeconds(std::string_view format) {
  try {
    return FormatDateTime(format, EncodeDateTime(2031, 11, 23, 17, 45, 37, 0)).find("37") != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

int FindDayPosition(std::string_view a, std::string_view b, char sep) {
  const std::vector<std::string_view> pa = SplitFields(a, sep);
  const std::vector<std::string_view> pb = SplitFields(b, sep);
  for (std::size_t k = 0; k < 3; ++k) {
    std::int32_t va = 0, vb = 0;
    if (k >= pa.size() || k >= pb.size() || !IsInt(pa[k], va) || !IsInt(pb[k], vb)) return -1;
    if (va != vb && pb[k].size() < 3) return static_cast<int>(k);
  }
  return -1;
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

bool DetectDateFormat(const std::vector<std::string_view>& lines, TFormatSettings& fs,
                      std::vector<std::string>* log) {
  std::vector<std::string_view> samples;
  std::size_t filled = 0;
  for (std::string_view line : lines) {
    if (IsBlankLine(line)) continue;
    if (filled++ % kDateSampleStep == 0) samples.push_back(line);
  }
  return DetectDateFormatSamples(samples, filled, fs, log);
}

bool DetectDateFormatSamples(const std::vector<std::string_view>& samples, std::size_t lineCount,
                             TFormatSettings& fs, std::vector<std::string>* log) {
  if (samples.empty() || lineCount == 0) throw EDateFormatError("Cannot find separator");
  const std::string_view first = DatePart(Field1(samples[0]));
  char sep = 0;
  if (first.find('/') != std::string_view::npos) sep = '/';
  else if (first.find('.') != std::string_view::npos) sep = '.';
  else throw EDateFormatError("Cannot find separator");

  enum Role { kMonth, kDay, kYear };
  std::array<Role, 3> roles{};
  bool found = false;
  std::string_view lastDateTime;
  for (std::size_t k = 0; k < samples.size() && (k == 0 || k * kDateSampleStep + 1 < lineCount); ++k) {
    lastDateTime = Field1(samples[k]);
    const std::string_view date = DatePart(lastDateTime);
    const std::vector<std::string_view> parts = SplitFields(date, sep);
    roles = {kMonth, kMonth, kMonth};
    for (std::size_t k = 0; k < 3; ++k) {
      std::int32_t v = 0;
      if (k >= parts.size() || !IsInt(parts[k], v)) return false;
      if (parts[k].size() == 4) {
        roles[k] = kYear;
      } else if (v > 12) {
        roles[k] = kDay;
        found = true;
      }
    }
    if (!found) {
      const int k = FindDayPosition(first, date, sep);
      if (k >= 0) {
        roles[static_cast<std::size_t>(k)] = kDay;
        found = true;
      }
    }
    if (log) log->push_back(fmt::format("{} -> found: {}", date, found ? 1 : 0));
    if (found) break;
    if (lineCount < 2) break;
  }
  if (!found) return false;
  std::string shortDate;
  for (std::size_t k = 0; k < 3; ++k) {
    if (k > 0) shortDate += sep;
    shortDate += roles[k] == kDay ? "dd" : roles[k] == kYear ? "yyyy" : "mm";
  }
  fs.ShortDateFormat = shortDate;
  fs.LongTimeFormat = "hh:nn:ss";
  fs.LongDateFormat = shortDate + " hh:nn:ss";
  fs.DateSeparator = sep;
  fs.TimeSeparator = ':';
  if (HasAmPm(lastDateTime)) {
    fs.LongTimeFormat += " AMPM";
    fs.LongDateFormat += " AMPM";
  }
  return true;
}

std::string TwoDigitYearNote(std::string_view dateTime, const TFormatSettings& fs) {
  const std::string_view date = DatePart(dateTime);
  const std::vector<std::string_view> parts = SplitFields(date, fs.DateSeparator);
  if (parts.size() != 3) return {};
  for (std::string_view p : parts)
    if (p.size() > 2) return {};
  TDateTime dt = 0;
  if (!TryStrToDate(date, dt, fs)) return {};
  return fmt::format("two-digit years: dates read as {} with a guessed century (\"{}\" as {})", DateReadOrder(fs),
                     date, FormatDateTime("yyyy-mm-dd", dt));
}

void GuessDateFormat(std::string_view text, TFormatSettings& fs) {
  fs.TimeSeparator = ':';
  const std::string_view date = DatePart(text);
  char sep = 0;
  if (date.find('/') != std::string_view::npos) sep = '/';
  else if (date.find('.') != std::string_view::npos) sep = '.';
  else return;
  fs.DateSeparator = sep;
  const std::vector<std::string_view> parts = SplitFields(date, sep);
  if (parts.size() < 2) return;
  int year = -1;
  for (std::size_t k = 0; k < 3 && k < parts.size(); ++k)
    if (parts[k].size() == 4) year = static_cast<int>(k);
  if (year < 0) return;
  const bool ampm = HasAmPm(text);
  const std::string s(1, sep);
  if (year == 0) {
    fs.ShortDateFormat = "yyyy" + s + "mm" + s + "dd";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.LongDateFormat = "yyyy" + s + "mm" + s + "dd hh:nn:ss";
    if (ampm) {
      fs.LongTimeFormat += " AMPM";
      fs.LongDateFormat += " AMPM";
    }
  } else if (year == 2) {
    fs.ShortDateFormat = "mm" + s + "dd" + s + "yyyy";
    fs.LongTimeFormat = "hh:nn";
    fs.LongDateFormat = "mm" + s + "dd" + s + "yyyy hh:nn";
    if (ampm) {
      fs.LongTimeFormat = "hh:nn:ss AMPM";
      fs.LongDateFormat = "mm/dd/yyyy hh:nn:ss AMPM";
    }
  }
}

bool DateTimeFormatRoundTrips(std::string_view format) {
  if (format.empty()) return false;
  // Day above 12 and a four-digit year, so the reader can tell day, month and year apart.
  const TDateTime sample = EncodeDateTime(2031, 11, 23, 17, 45, 0, 0);
  std::string text;
  try {
    text = FormatDateTime(format, sample);
  } catch (const std::exception&) {
    return false;
  }
  // As the viewer reads a data file: the day found from the dates, else a guess.
  TFormatSettings fs = DefaultFormatSettings();
  try {
    const std::string line = "1;" + text + ";0";  // the time is a data line's second field
    const std::vector<std::string_view> lines{line};
    if (!DetectDateFormat(lines, fs)) GuessDateFormat(text, fs);
  } catch (const EDateFormatError&) {
    return false;
  }
  TDateTime back = 0;
  if (!TryStrToDateTime(text, back, fs)) return false;
  return DateTimeToMilliseconds(back) / 60000 == DateTimeToMilliseconds(sample) / 60000;
}

}  // namespace quern
