// SPDX-License-Identifier: GPL-3.0-or-later
// Several loggers' series over each other: the values read from the archive (both back
// ends), and the points drawn for a view.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "archive/compare.h"
#include "archive/water_content.h"
#include "tests/archive/fixture.h"

namespace quern::archive {
namespace {

using test::kStart;

class CompareTest : public test::BackendTest {
 protected:
  // 200 records at 15 minutes from kStart + shift; make fills in the values of record i.
  void Import(const std::string& serial, TDeviceType kind, std::int64_t shift,
              const std::function<void(int, TRecord&)>& make) {
    TFileRecords f;
    f.serial = serial;
    f.kind = kind;
    f.name = f.path = "data_" + serial + "_0.csv";
    f.sha256 = f.name;
    for (int i = 0; i < 200; ++i) {
      TRecord r;
      r.time = kStart + shift + std::int64_t{i} * 900;
      make(i, r);
      f.records.push_back(r);
    }
    archive_->Import(std::move(f));
  }
};

TEST_P(CompareTest, MeasuredValuesOfSeveralLoggers) {
  // Two soil loggers of one site, the second's clock five minutes later, with a soil set;
  // a dendrometer; a serial the archive does not know.
  Import("94000001", dQuern4, 0, [](int i, TRecord& r) {
    r.t1 = i * 0.0625;
    if (i < 50 || i > 52) r.t2 = 10.0;  // three missing values
    r.hum = 1500 + i;
  });
  Import("94000002", dQuern4, 300, [](int i, TRecord& r) {
    r.t1 = 20 - i * 0.0625;
    r.t2 = 11.0;
    r.hum = 2000;
  });
  Import("92000003", dAD, 0, [](int i, TRecord& r) {
    r.t1 = 5.0;
    r.hum = 3000 + 2 * i;
  });
  TLoggerSettings hill;
  hill.site = "Hill";
  archive_->SetLogger("94000001", hill);
  hill.soil = "Loam";
  hill.soilA = -3e-09;
  hill.soilB = 0.000161192;
  hill.soilC = -0.109956505;
  archive_->SetLogger("94000002", hill);
  const double vwc = TWaterContent::Of(*archive_->Logger("94000002"))->Percent(2000);
  ASSERT_GT(vwc, 0);

  struct Series {
    std::size_t count;
    std::int64_t firstTime = 0;
    double first = 0, last = 0;
  };
  struct Case {
    const char* name;
    TCompareQuantity quantity;
    std::int64_t from, to;
    std::vector<Series> expect;  // 94000002, 94000001, 92000003, 94999999 (the order asked for)
  };
  constexpr std::int64_t kAll = INT64_MAX;
  const std::vector<Case> cases = {
      {"T1 of all", TCompareQuantity::t1, INT64_MIN, kAll,
       {{200, kStart + 300, 20, 20 - 199 * 0.0625}, {200, kStart, 0, 199 * 0.0625}, {200, kStart, 5, 5}, {0}}},
      {"T2: missing values are no points, a dendrometer has none", TCompareQuantity::t2, INT64_MIN, kAll,
       {{200, kStart + 300, 11, 11}, {197, kStart, 10, 10}, {0}, {0}}},
      {"a time range, inclusive", TCompareQuantity::t1, kStart + 10 * 900, kStart + 19 * 900,
       {{9, kStart + 10 * 900 + 300, 20 - 10 * 0.0625, 20 - 18 * 0.0625}, {10, kStart + 10 * 900, 10 * 0.0625, 19 * 0.0625},
        {10, kStart + 10 * 900, 5, 5}, {0}}},
      {"soil moisture of soil loggers only", TCompareQuantity::moisture, INT64_MIN, kAll,
       {{200, kStart + 300, 2000, 2000}, {200, kStart, 1500, 1699}, {0}, {0}}},
      {"water content where a soil is set", TCompareQuantity::waterContent, INT64_MIN, kAll,
       {{200, kStart + 300, vwc, vwc}, {0}, {0}, {0}}},
      {"a dendrometer's change since the first value of the range", TCompareQuantity::stemRaw, kStart + 100 * 900, kAll,
       {{0}, {0}, {100, kStart + 100 * 900, 0, 198}, {0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = CompareSeries(*archive_, {"94000002", "94000001", "92000003", "94999999"}, c.quantity, c.from, c.to);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].logger.serial, "94000002");
    EXPECT_EQ(got[0].logger.site, "Hill");
    EXPECT_EQ(got[0].interval, 900);
    EXPECT_EQ(got[3].logger.serial, "94999999");
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(got[i].logger.serial);
      const Series& e = c.expect[i];
      ASSERT_EQ(got[i].times.size(), e.count);
      ASSERT_EQ(got[i].values.size(), e.count);
      if (e.count == 0) continue;
      EXPECT_TRUE(std::is_sorted(got[i].times.begin(), got[i].times.end()));
      EXPECT_EQ(got[i].times.front(), e.firstTime);
      EXPECT_DOUBLE_EQ(got[i].values.front(), e.first);
      EXPECT_DOUBLE_EQ(got[i].values.back(), e.last);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, CompareTest, ::testing::Values("sqlite", "postgresql"));

// Two years at 15 minutes with a gap of a day, a spike and a dip side by side, a missing value.
TComparedSeries TwoYears() {
  TComparedSeries s;
  s.interval = 900;
  for (int i = 0; i < 70080; ++i) {
    if ((i >= 10000 && i < 10096) || i == 50000) continue;
    s.times.push_back(kStart + std::int64_t{i} * 900);
    s.values.push_back(i == 40000 ? 99.0 : i == 40001 ? -50.0 : 10 + 5 * std::sin(i / 96.0 * 6.283));
  }
  return s;
}

TEST(PointsForView, EveryPixelColumnKeepsItsExtremesAndGapsBreakTheLine) {
  const TComparedSeries s = TwoYears();
  const double first = static_cast<double>(s.times.front()), last = static_cast<double>(s.times.back());
  const auto at = [](int i) { return static_cast<double>(kStart + std::int64_t{i} * 900); };
  struct Case {
    const char* name;
    double from, to;
    int columns;
    std::size_t points;  // 0: thinned (at most two a column and the breaks)
    int breaks;
  };
  const std::vector<Case> cases = {
      {"the whole span, thinned", first, last, 1000, 0, 2},
      {"a day in view: its points and one beyond each edge", at(20000), at(20095), 1000, 98, 0},
      {"inside the gap: the two sides and the break", at(10010), at(10020), 1000, 3, 1},
      {"a missing value breaks the line", at(49990), at(50010), 1000, 20 + 2 + 1, 1},
      {"after the end: the last point", last + 1e6, last + 2e6, 1000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = PointsForView(s, c.from, c.to, c.columns);
    int breaks = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (i > 0) {
        EXPECT_LE(p[i - 1].time, p[i].time);
      }
      breaks += std::isnan(p[i].value);
    }
    EXPECT_EQ(breaks, c.breaks);
    if (c.points > 0) {
      EXPECT_EQ(p.size(), c.points);
      continue;
    }
    EXPECT_LE(p.size(), 2u * c.columns + 2 * 2 + c.breaks);
    // The line runs from the first pixel column to the last; each column's lowest and
    // highest value are drawn.
    const double width = (c.to - c.from) / c.columns;
    EXPECT_LT(p.front().time, first + width);
    EXPECT_GT(p.back().time, last - width);
    std::vector<double> lo(c.columns + 1, INFINITY), hi(c.columns + 1, -INFINITY), dlo = lo, dhi = hi;
    const auto column = [&](double t) { return static_cast<std::size_t>(std::floor((t - c.from) / width)); };
    for (std::size_t i = 0; i < s.times.size(); ++i) {
      const std::size_t k = column(static_cast<double>(s.times[i]));
      lo[k] = std::min(lo[k], s.values[i]);
      hi[k] = std::max(hi[k], s.values[i]);
    }
    for (const TDrawPoint& d : p) {
      if (std::isnan(d.value)) continue;
      const std::size_t k = column(d.time);
      dlo[k] = std::min(dlo[k], d.value);
      dhi[k] = std::max(dhi[k], d.value);
    }
    EXPECT_EQ(lo, dlo);
    EXPECT_EQ(hi, dhi);
  }
  EXPECT_TRUE(PointsForView(TComparedSeries{}, first, last, 1000).empty());
}

}  // namespace
}  // namespace quern::archive
