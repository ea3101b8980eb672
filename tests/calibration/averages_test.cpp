// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/averages.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "calibration/row_node.h"

namespace quern {
namespace {

TDateTime D(int y, int m, int d, int hh = 0, int nn = 0, int ss = 0, int ms = 0) {
  return EncodeDateTime(y, m, d, hh, nn, ss, ms);
}

TMereni M(TDateTime t, double t1, std::int32_t hum = 1000, TDeviceType kind = dQuern4) {
  TMereni m;
  m.dateTime = t;
  m.t1 = t1;
  m.t2 = t1 + 1;
  m.t3 = t1 + 2;
  m.hum = hum;
  m.DeviceType = kind;
  m.mvs = 202;
  return m;
}

std::int64_t Ms(TDateTime t) { return DateTimeToMilliseconds(t); }

TEST(WindowIndex, UsesMillisecondRoundedTimes) {
  struct Case {
    TDateTime t;
    std::int32_t AN, index, dayOffset;
  };
  const TDateTime day = D(2021, 6, 1);
  const Case cases[] = {
      {day + 1.0 / 24, 24, 1, 0},              // 01:00 is not exact in binary
      {D(2021, 6, 1, 1, 0), 24, 1, 0},
      {D(2021, 6, 1, 0, 59, 59, 999), 24, 0, 0},
      {D(2021, 6, 1, 8, 0), 3, 1, 0},
      {D(2021, 6, 1, 16, 0), 3, 2, 0},
      {D(2021, 6, 1, 23, 59, 59, 999), 24, 23, 0},
      {day + 0.99999999999, 24, 0, 1},         // rounds to next midnight
      {D(2021, 6, 1, 12, 0), 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowIndex(c.AN, c.t), c.index) << c.t << " / " << c.AN;
    EXPECT_EQ(DayNumber(c.t), static_cast<std::int32_t>(day) + c.dayOffset) << c.t;
  }
}

TEST(TAverager, QuarterHoursInHourlyWindows) {
  TAverager avg;
  avg.InitAVG();
  std::vector<TMereni> closed;
  for (int q = 0; q < 8; ++q) {
    const TMereni r = avg.AddMereniToAvg(M(D(2021, 6, 1, q / 4, (q % 4) * 15), 10.0 + q, 1000 + q), 24);
    if (r.ResAvg) closed.push_back(r);
  }
  avg.FinishAvgAndSave(24);
  const auto& list = avg.ListAvg();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Cnt, 4);
  EXPECT_EQ(list[1].Cnt, 4);
  EXPECT_EQ(list[0].ix, 0);
  EXPECT_EQ(list[1].ix, 1);
  EXPECT_EQ(Ms(list[0].dateTime), Ms(D(2021, 6, 1, 0, 30, 0, 10)));
  EXPECT_EQ(Ms(list[1].dateTime), Ms(D(2021, 6, 1, 1, 30, 0, 10)));
  EXPECT_DOUBLE_EQ(list[0].AT1, 11.5);
  EXPECT_DOUBLE_EQ(list[1].AHUM, 1005.5);
  EXPECT_DOUBLE_EQ(list[1].mHum, 1005.5);

  // The window closed by the 01:00 measurement comes back as its average.
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(Ms(closed[0].dateTime), Ms(list[0].dateTime));
  EXPECT_DOUBLE_EQ(closed[0].t1, 11.5);
  EXPECT_EQ(closed[0].hum, 1001);  // 1001.5 truncated
  EXPECT_EQ(closed[0].DeviceType, dQuern4);
}

TEST(TAverager, SameWindowOnConsecutiveDaysIsTwoWindows) {
  const auto list = ComputeAverages({M(D(2021, 6, 1, 5, 10), 1), M(D(2021, 6, 2, 5, 10), 2)}, 24);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ix, list[1].ix);
  EXPECT_EQ(DayNumber(list[1].dateTime) - DayNumber(list[0].dateTime), 1);
}

TEST(TAverager, StatisticsPerWindow) {
  struct Case {
    const char* what;
    std::vector<double> temps;
    std::vector<std::int32_t> hums;
    double mean, median, sigma;
    double humMedian;
    long double humSigma;
  };
  const Case cases[] = {
      {"one sample", {21.37}, {1500}, 21.37, 21.37, 0, 1500, 0},
      {"four spread", {10, 20, 30, 40}, {1001, 1002, 1004, 1003}, 25, 25, 12.909944487358056, 1002.5,
       1.2909944487358056},
      {"identical", {20.01, 20.01, 20.01, 20.01, 20.01, 20.01, 20.01}, {1234, 1234, 1234, 1234, 1234, 1234, 1234},
       20.01, 20.01, 0, 1234, 0},
      {"odd count", {5, -3, 7}, {7, 3, 5}, 3, 5, 5.291502622129181, 5, 2},
  };
  for (const Case& c : cases) {
    std::vector<TMereni> list;
    for (std::size_t i = 0; i < c.temps.size(); ++i)
      list.push_back(M(D(2021, 6, 1, 10, static_cast<int>(i)), c.temps[i], c.hums[i]));
    const auto avgs = ComputeAverages(list, 24);
    ASSERT_EQ(avgs.size(), 1u) << c.what;
    const RAvg& a = avgs[0];
    EXPECT_NEAR(a.AT1, c.mean, 1e-12) << c.what;
    EXPECT_DOUBLE_EQ(a.mT1, c.median) << c.what;
    EXPECT_NEAR(a.SigT1, c.sigma, 1e-6) << c.what;
    EXPECT_NEAR(a.SigT2, c.sigma, 1e-6) << c.what;
    EXPECT_FALSE(std::isnan(a.SigT1)) << c.what;
    EXPECT_DOUBLE_EQ(a.mHum, c.humMedian) << c.what;
    EXPECT_NEAR(static_cast<double>(a.SigHum), static_cast<double>(c.humSigma), 1e-9) << c.what;
    EXPECT_EQ(a.Cnt, static_cast<std::int32_t>(c.temps.size()));
  }
}

TEST(TAverager, FinishingStoresEachWindowOnce) {
  TAverager avg;
  avg.InitAVG();
  avg.FinishAvgAndSave(24);
  EXPECT_TRUE(avg.ListAvg().empty());

  avg.AddMereniToAvg(M(D(2021, 6, 1, 3, 0), 10), 24);
  avg.AddMereniToAvg(M(D(2021, 6, 1, 3, 30), 20), 24);
  avg.FinishAvgAndSave(24);
  avg.FinishAvgAndSave(24);
  ASSERT_EQ(avg.ListAvg().size(), 1u);
  EXPECT_DOUBLE_EQ(avg.ListAvg()[0].AT1, 15);
  EXPECT_DOUBLE_EQ(avg.MerAvg().t1, 15);

  // Going on after the finish starts a fresh window instead of averaging the means.
  avg.AddMereniToAvg(M(D(2021, 6, 1, 4, 0), 30), 24);
  avg.FinishAvgAndSave(24);
  ASSERT_EQ(avg.ListAvg().size(), 2u);
  EXPECT_DOUBLE_EQ(avg.ListAvg()[1].AT1, 30);
  EXPECT_EQ(avg.ListAvg()[1].Cnt, 1);
}

TEST(TAverager, ThermochronKeepsUpperMediansOfThePreviousWindow) {
  TAverager avg;
  avg.InitAVG();
  avg.AddMereniToAvg(M(D(2021, 6, 1, 0, 0), 10, 1000, dQuern4), 24);
  avg.AddMereniToAvg(M(D(2021, 6, 1, 1, 0), 50, 1000, dQuern4), 24);
  // The kind of the closing measurement decides which medians the window gets.
  avg.AddMereniToAvg(M(D(2021, 6, 1, 2, 0), 70, 1000, dTermoChron), 24);
  const auto& list = avg.ListAvg();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_DOUBLE_EQ(list[0].mT2, 11);
  EXPECT_DOUBLE_EQ(list[1].mT1, 50);
  EXPECT_DOUBLE_EQ(list[1].mT2, 11);
  EXPECT_DOUBLE_EQ(list[1].mT3, 12);
}

TEST(TAverager, UnknownDeviceDropsTheWindowAndGoesOn) {
  TAverager avg;
  avg.InitAVG();
  avg.AddMereniToAvg(M(D(2021, 6, 1, 0, 0), 10, 1000, dUnknown), 24);
  try {
    avg.AddMereniToAvg(M(D(2021, 6, 1, 1, 0), 20, 1000, dUnknown), 24);
    FAIL();
  } catch (const EAverageError& e) {
    EXPECT_STREQ(e.what(), "TfLog.calc_med: Unknown device");
  }
  EXPECT_TRUE(avg.ListAvg().empty());
  avg.AddMereniToAvg(M(D(2021, 6, 1, 1, 30), 30, 1000, dQuern4), 24);
  avg.FinishAvgAndSave(24);
  ASSERT_EQ(avg.ListAvg().size(), 1u);
  EXPECT_DOUBLE_EQ(avg.ListAvg()[0].AT1, 25);  // 01:00 and 01:30, nothing of 00:00

  EXPECT_THROW(avg.AddMereniToAvg(M(D(2021, 6, 1, 2, 0), 1), 0), EAverageError);
}

// Placeholders (-100 for the temperatures a Varnek record does not carry, -200 for the
// sensors a kind lacks) and values no sensor gives are left out of every statistic.
TEST(TAverager, PlaceholdersAreNoMeasurements) {
  std::vector<TMereni> list;
  // 00:00-01:00, a Varnek logger: a measurement every 10 minutes, each followed by five
  // 10-second records without temperatures.
  for (int i = 0; i < 6; ++i) {
    list.push_back(M(D(2024, 3, 1, 0, i * 10), 8.0 + i % 2, 1600, dVarnek));
    for (int s = 1; s <= 5; ++s) {
      TMereni v = M(D(2024, 3, 1, 0, i * 10, s * 10), kNoTemperature, 1600 + s, dVarnek);
      v.t2 = v.t3 = kNoTemperature;
      list.push_back(v);
    }
  }
  // 01:00, a damaged line beside a good one.
  list.push_back(M(D(2024, 3, 1, 1, 0), 1e308, 1000, dQuern4));
  list.push_back(M(D(2024, 3, 1, 1, 30), 10, 1000, dQuern4));
  // 02:00, a Thermochron: one sensor, the placeholder in the others.
  TMereni thermo = M(D(2024, 3, 1, 2, 0), 21.0, -200, dTermoChron);
  thermo.t2 = thermo.t3 = -200;
  list.push_back(thermo);
  const auto avgs = ComputeAverages(list, 24);
  ASSERT_EQ(avgs.size(), 3u);
  const RAvg& varnek = avgs[0];
  EXPECT_EQ(varnek.Cnt, 36);
  EXPECT_DOUBLE_EQ(varnek.AT1, 8.5);
  EXPECT_DOUBLE_EQ(varnek.AT3, 10.5);
  EXPECT_NEAR(varnek.SigT1, std::sqrt(0.3), 1e-12);
  EXPECT_DOUBLE_EQ(varnek.T1Min, 8);
  EXPECT_DOUBLE_EQ(varnek.T1Max, 9);
  EXPECT_DOUBLE_EQ(varnek.mT1, 8.5);
  EXPECT_DOUBLE_EQ(varnek.mT2, 9.5);
  EXPECT_DOUBLE_EQ(varnek.AHUM, 1602.5);  // every record carries moisture
  EXPECT_DOUBLE_EQ(varnek.mHum, 1602.5);
  const RAvg& damaged = avgs[1];
  EXPECT_DOUBLE_EQ(damaged.AT1, 10);
  EXPECT_DOUBLE_EQ(damaged.AT2, 11);
  EXPECT_DOUBLE_EQ(damaged.mT1, 10);
  EXPECT_DOUBLE_EQ(damaged.T1Max, 10);
  const RAvg& th = avgs[2];
  EXPECT_DOUBLE_EQ(th.AT1, 21);
  EXPECT_DOUBLE_EQ(th.mT1, 21);
  EXPECT_EQ(th.AT2, kNoAverage);
  EXPECT_EQ(th.AHUM, kNoAverage);
  EXPECT_EQ(th.mHum, kNoAverage);
}

TEST(CalcMedian, EdgeCases) {
  std::vector<RMedianSample> none;
  EXPECT_EQ(calcMedian(none, 0), -1000.0);
  std::vector<RMedianSample> two{{1, 0, 0, 1002}, {2, 0, 0, 1001}};
  EXPECT_DOUBLE_EQ(calcMedian(two, 3), 1001.5);
  EXPECT_DOUBLE_EQ(calcMedian(two, 0), 1.5);
  try {
    calcMedian(two, 4);
    FAIL();
  } catch (const EAverageError& e) {
    EXPECT_STREQ(e.what(), "Median: wrong par type");
  }
}

TEST(CalcAvg, EmptyWindowIsLeftUnchanged) {
  RAvg a;
  a.AT1 = 5;
  calc_avg(a);
  EXPECT_EQ(a.AT1, 5);
}

TEST(RowNode, AverageRowRounding) {
  RAvg a;
  a.dateTime = 45000.25;
  a.AT1 = 21.456;
  a.AT2 = -3.004;
  a.AHUM = 1001.6;
  a.mT1 = 21.455001;
  a.mHum = 1001.25;
  const std::vector<RRowNode> rows = FillRowsFromAvg({a, a});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].pkey, 1);
  EXPECT_DOUBLE_EQ(rows[0].t1, 21.46);
  EXPECT_DOUBLE_EQ(rows[0].t2, -3.0);
  EXPECT_EQ(rows[0].hum, 1002);
  EXPECT_DOUBLE_EQ(rows[0].mT1, 21.46);
  EXPECT_DOUBLE_EQ(rows[0].mHum, 1001.2);  // a half goes to even
  EXPECT_EQ(rows[0].vol, -2.0);
  EXPECT_EQ(rows[0].volPlus, -2.0);

  TMereni m = M(45000.5, 20.004);
  m.gtm = 4;
  const RRowNode r = MakeRow(m, 7);
  EXPECT_DOUBLE_EQ(r.t1, 20.0);
  EXPECT_EQ(r.vol, -1.0);
  EXPECT_EQ(r.volPlus, -2.0);
  EXPECT_EQ(r.gtm, 4);
}

}  // namespace
}  // namespace quern
