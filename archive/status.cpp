// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/status.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "archive/file_import.h"
#include "model/datetime.h"

namespace quern::archive {

std::string_view KindName(TDeviceType kind) {
  switch (kind) {
    case dQuern3: return "KVR3";
    case dQuern4: return "KVR4";
    case dVarnek: return "Varnek";
    case dTermoChron: return "Thermochron";
    case dAD: return "dendrometer";
    case dAdMicro: return "dendrometer-um";
    case d97: return "KVR97";
    default: return "unknown";
  }
}

std::string FormatUtc(std::int64_t seconds) {
  const TDateTimeFields f = DecodeDateTime(DateTimeOfUnix(seconds));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::int64_t DaysSince(const TLogger& l, std::int64_t now) {
  if (!l.lastDownload) return -1;
  return (now - *l.lastDownload) / 86400;
}

bool IsOverdue(const TLogger& l, std::int64_t now, std::int64_t days) {
  return !l.lastDownload || now - *l.lastDownload > days * 86400;
}

std::string StatusHeader() {
  return "serial;kind;site;first;last;last_download;days_since;records;gaps;gap_time;conflicts;suspect;battery;capacity";
}

std::string StatusLine(const TLogger& l, std::int64_t now) {
  auto time = [](const std::optional<std::int64_t>& t) { return t ? FormatUtc(*t) : std::string(); };
  auto num = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string(); };
  const std::int64_t days = DaysSince(l, now);
  return fmt::format("{};{};{};{};{};{};{};{};{};{:.2f};{};{};{};{}", l.serial, KindName(l.kind), l.site, time(l.first),
                     time(l.last), time(l.lastDownload), days < 0 ? std::string() : std::to_string(days), l.records,
                     l.gaps, static_cast<double>(l.gapTime) / 3600.0, l.conflicts, l.suspect, num(l.battery),
                     num(l.capacity));
}

TLoggerState LoggerState(const TLogger& l, std::int64_t now, std::int64_t overdueDays) {
  TLoggerState s;
  std::vector<std::string> words;
  auto raise = [&s](TAttention level) { s.level = std::max(s.level, level); };
  if (!l.lastDownload) {
    words.push_back("never downloaded");
    raise(TAttention::Alarm);
  } else if (IsOverdue(l, now, overdueDays)) {
    words.push_back(fmt::format("overdue ({} days)", DaysSince(l, now)));
    raise(TAttention::Alarm);
  }
  if (l.battery && *l.battery < kLowBattery) {
    words.push_back(fmt::format("battery low ({})", *l.battery));
    raise(TAttention::Alarm);
  }
  if (l.suspect > 0) {
    words.push_back(fmt::format("{} suspect value{}", l.suspect, l.suspect == 1 ? "" : "s"));
    raise(TAttention::Alarm);
  }
  if (l.conflicts > 0) {
    words.push_back(fmt::format("{} conflict{}", l.conflicts, l.conflicts == 1 ? "" : "s"));
    raise(TAttention::Notice);
  }
  if (l.gaps > 0) {
    words.push_back(fmt::format("{} gap{}", l.gaps, l.gaps == 1 ? "" : "s"));
    raise(TAttention::Notice);
  }
  if (words.empty()) words.push_back("ok");
  for (std::size_t i = 0; i < words.size(); ++i) s.words += (i ? ", " : "") + words[i];
  return s;
}

}  // namespace quern::archive
