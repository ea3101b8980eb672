// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fleet's status, one line per logger, and the words shared by status and export.
#include <cstdint>
#include <string>

#include "archive/archive.h"

namespace quern::archive {

// "KVR4", "Thermochron", ...
std::string_view KindName(TDeviceType kind);
// "2024-03-01 00:00:00" (UTC).
std::string FormatUtc(std::int64_t seconds);
// Whole days since the last download (-1 when there is none).
std::int64_t DaysSince(const TLogger& l, std::int64_t now);
bool IsOverdue(const TLogger& l, std::int64_t now, std::int64_t days);

// serial;kind;site;first;last;last_download;days_since;records;gaps;gap_time;conflicts;suspect;battery;capacity
std::string StatusHeader();
// gap_time in hours with two decimals; unknown fields empty.
std::string StatusLine(const TLogger& l, std::int64_t now);

// What a person should see of a logger: a level for the colour, and the words.
enum class TAttention { Ok, Notice, Alarm };
struct TLoggerState {
  TAttention level = TAttention::Ok;
  std::string words;  // "ok", or "overdue (120 days), battery low (15), 3 suspect values"
};
inline constexpr std::int64_t kLowBattery = 20;
// Alarm: overdue, never downloaded, battery low, suspect values; notice: conflicts, gaps.
TLoggerState LoggerState(const TLogger& l, std::int64_t now, std::int64_t overdueDays);

}  // namespace quern::archive
