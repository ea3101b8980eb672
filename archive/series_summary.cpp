// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/series_summary.h"

#include <unordered_map>

#include "analysis/dataset_checks.h"

namespace quern::archive {

std::int64_t SeriesInterval(const std::vector<TRecord>& series) {
  // Steps under a minute are a Varnek logger's samples after each measurement (ten
  // seconds apart), not its interval: counted, they made every measurement a gap.
  std::unordered_map<std::int64_t, std::int64_t> steps;
  for (std::size_t i = 1; i < series.size(); ++i)
    if (const std::int64_t step = series[i].time - series[i - 1].time; step >= 60) ++steps[step];
  std::int64_t best = 0, count = 0;
  for (const auto& [step, n] : steps)
    if (n > count || (n == count && step < best)) best = step, count = n;
  return best;
}

std::vector<TRecordMarks> MarkSeries(const std::vector<TRecord>& series, TDeviceType kind, std::int64_t interval) {
  std::vector<TRecordMarks> marks(series.size());
  // The checks compare each measurement with the one before it. A missing value is no
  // suspect one: it takes the value before it (no rise), a missing count a harmless one.
  TMereni cur, prev;
  auto fill = [](TMereni& m, const TRecord& r, const TMereni& before) {
    m.t1 = r.t1.value_or(before.t1);
    m.t2 = r.t2.value_or(before.t2);
    m.t3 = r.t3.value_or(before.t3);
    m.hum = r.hum ? static_cast<std::int32_t>(*r.hum) : 10;
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    fill(cur, series[i], i == 0 ? TMereni{} : prev);
    if (i > 0) {
      marks[i].gap = IsGap(series[i].time - series[i - 1].time, interval);
      marks[i].suspect = SuspiciousMeasurement(kind, cur, prev);
    }
    prev.t1 = cur.t1, prev.t2 = cur.t2, prev.t3 = cur.t3;
  }
  return marks;
}

TSeriesSummary SummarizeSeries(const std::vector<TRecord>& series, TDeviceType kind) {
  TSeriesSummary s;
  s.records = static_cast<std::int64_t>(series.size());
  if (series.empty()) return s;
  s.first = series.front().time;
  s.last = series.back().time;
  s.interval = SeriesInterval(series);
  const auto marks = MarkSeries(series, kind, s.interval);
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (marks[i].gap) {
      ++s.gaps;
      s.gapTime += series[i].time - series[i - 1].time - s.interval;
    }
    if (marks[i].suspect) ++s.suspect;
  }
  return s;
}

}  // namespace quern::archive
