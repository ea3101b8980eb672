// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fleet's status tells of one logger's whole series: its interval, gaps, and
// suspicious values by the dataset checks.
#include <cstdint>
#include <vector>

#include "archive/record.h"
#include "model/device_type.h"

namespace quern::archive {

struct TSeriesSummary {
  std::int64_t records = 0;
  std::int64_t first = 0, last = 0;  // UTC seconds; 0 without records
  std::int64_t interval = 0;         // the most common step, seconds
  std::int64_t gaps = 0;             // steps longer than 1.5 intervals
  std::int64_t gapTime = 0;          // what those steps miss beyond one interval, seconds
  std::int64_t suspect = 0;          // records the suspicious-value rule marks
};

// The logger's interval: the most common step of a minute or more between records (0
// without one).
std::int64_t SeriesInterval(const std::vector<TRecord>& series);
// A step that is a gap.
inline bool IsGap(std::int64_t step, std::int64_t interval) { return interval > 0 && 2 * step > 3 * interval; }

// Marks of each record: a gap before it, a suspicious value.
struct TRecordMarks {
  bool gap = false;
  bool suspect = false;
};
std::vector<TRecordMarks> MarkSeries(const std::vector<TRecord>& series, TDeviceType kind, std::int64_t interval);

TSeriesSummary SummarizeSeries(const std::vector<TRecord>& series, TDeviceType kind);

}  // namespace quern::archive
