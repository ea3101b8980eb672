// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several loggers' series of one quantity over each other: the measured values read from
// the archive, and the points a graph of a given width needs for a view of them (the
// lowest and highest value of each pixel column), so years of 15-minute records draw
// quickly and no extreme is hidden.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace quern::archive {

enum class TCompareQuantity { t1, t2, t3, moisture, waterContent, stemRaw, stemMicro };
inline constexpr std::array kCompareQuantities = {
    TCompareQuantity::t1,           TCompareQuantity::t2,      TCompareQuantity::t3,       TCompareQuantity::moisture,
    TCompareQuantity::waterContent, TCompareQuantity::stemRaw, TCompareQuantity::stemMicro};

// Whether a logger can have values of a quantity: its kind has the sensor, and for the
// water content a soil is set.
bool Carries(const TLogger& logger, TCompareQuantity quantity);

// One logger's measured values of a quantity; missing values are no points. A
// dendrometer's values are the change since its first value in the range, so loggers
// mounted at different readings lie over each other.
struct TComparedSeries {
  TLogger logger;
  std::vector<std::int64_t> times;  // UTC seconds, ascending
  std::vector<double> values;
  std::int64_t interval = 0;  // the logger's interval: a longer step than 1.5 of it breaks the line
};

// One series per serial, in the given order (a serial the archive does not know gives an
// empty one); the records of from..to (UTC seconds, inclusive), read in one query.
// cancelled is asked between runs of records; true stops the reading.
std::vector<TComparedSeries> CompareSeries(TArchive& archive, const std::vector<std::string>& serials,
                                           TCompareQuantity quantity, std::int64_t from, std::int64_t to,
                                           const std::function<bool()>& cancelled = {});

// A point to draw; a NaN value breaks the line (a gap in the series).
struct TDrawPoint {
  double time = 0;
  double value = 0;
};

// The points to draw of a series over the view from..to (UTC seconds) on a graph
// `columns` pixels wide: all of them while they are few, else the lowest and highest of
// each pixel column, in time order. The nearest point outside each edge is kept, so the
// line runs to the edge; a gap gets a NaN point between its two sides.
std::vector<TDrawPoint> PointsForView(const TComparedSeries& series, double from, double to, int columns);

}  // namespace quern::archive
