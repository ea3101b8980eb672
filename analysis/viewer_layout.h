// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the viewer's graph and table show for a device kind, and how a table cell reads:
// the rules behind the windows, without the windows.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/viewer_rows.h"
#include "calibration/row_node.h"
#include "model/device_type.h"
#include "model/mereni.h"

namespace quern {

// Series of the graph, by index.
enum TGraphSeries : int { sT1, sT2, sT3, sShake, sErrFlag, sHum };
inline constexpr int kGraphSeriesCount = 6;
inline constexpr std::array<std::string_view, kGraphSeriesCount> kGraphSeriesTitles = {
    "T1", "T2", "T3", "Shake", "ErrFlag", "Humidity/AD"};

struct TSeriesLayout {
  std::array<bool, kGraphSeriesCount> active{};
  bool shakeInLegend = false;
  std::optional<std::string_view> humTitle;  // empty: the title stays as it was
};

// The series a device kind shows.
TSeriesLayout SeriesForDevice(TDeviceType kind);

// Whether a measurement adds a point to "Shake" (mvs = 1) / to "ErrFlag" (more than
// 16 minutes after the previous one).
bool HasShakePoint(const TMereni& m);
bool HasGapPoint(const TMereni& m);
// The "ErrFlag" value of a gap and of a suspicious measurement.
inline constexpr double kGapMark = 1.0;
inline constexpr double kSuspiciousMark = 2.0;

inline constexpr int kRowColumnCount = 13;
inline constexpr std::array<std::string_view, kRowColumnCount> kRowColumnHeaders = {
    "pkey", "datetime", "gtm", "Hu", "t1", "t2", "t3", "vol/%", "vol+%", "mT1", "mT2", "mT3", "mHum"};

// The visible table columns for a device kind, the shifted-zero switch and statistics.
std::array<bool, kRowColumnCount> VisibleColumns(TDeviceType kind, bool calibPlus, bool statistics);

// The text of a table cell; the date-time column with dateTimeFormat, in local time when
// asked.
std::string RowCellText(const RRowNode& row, TRowColumn column, std::string_view dateTimeFormat, bool localTime);

// The frame of a date-time cell: no date (below 1) red, before 2003-01-01 fuchsia.
enum class TCellFrame { none, red, fuchsia };
TCellFrame DateTimeFrame(TDateTime t);

}  // namespace quern
