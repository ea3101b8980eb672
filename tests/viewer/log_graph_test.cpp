// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "viewer/log_graph.h"

namespace quern::viewer {
namespace {

TEST(LogGraphTest, PointsByMeasurementAndACoarseCopyOnlyWhileTheViewIsCrowded) {
  GraphPoints points;
  TMereni m;
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    m.dateTime = EncodeDate(2024, 1, 1) + i / 1440.0;
    m.t1 = (i % 2) ? 30.0 : -5.0;
    m.hum = 1000 + i % 50;
    m.mvs = i == 5 ? 1 : 202;
    m.timeDelta = i == 7 ? 20.0 / 1440 : 1.0 / 1440;
    points.Add(m);
  }
  LogGraph graph;
  graph.resize(800, 400);
  graph.SetDeviceType(dQuern3);
  graph.SetPoints(std::move(points));
  EXPECT_EQ(graph.PointCount(sT1), kCount);
  EXPECT_EQ(graph.PointCount(sShake), 1);
  EXPECT_EQ(graph.PointCount(sErrFlag), 1);
  EXPECT_TRUE(graph.DrawsCoarse(sT1));
  // The coarse copy keeps the extremes, so the fitted axis holds both.
  EXPECT_LE(graph.yAxis->range().lower, -5.0);
  EXPECT_GE(graph.yAxis->range().upper, 30.0);
  EXPECT_EQ(graph.Series(sHum)->pen().width(), 1);
  const double start = GraphKey(EncodeDate(2024, 1, 1));
  graph.xAxis->setRange(start, start + 100 * 60);  // 100 minutes: 100 points
  EXPECT_FALSE(graph.DrawsCoarse(sT1));
  EXPECT_EQ(graph.Series(sT1)->scatterStyle().shape(), QCPScatterStyle::ssCircle);
  EXPECT_EQ(graph.Series(sHum)->pen().width(), 2);
  graph.FitAll();
  EXPECT_TRUE(graph.DrawsCoarse(sT1));
}

}  // namespace
}  // namespace quern::viewer

namespace quern::viewer {
namespace {

TEST(LogGraphTest, LegendEntriesByKindAndAClickHidesAndShowsTheSeries) {
  LogGraph graph;
  graph.SetDeviceType(dQuern4);
  EXPECT_EQ(graph.legend->itemWithPlottable(graph.Series(sShake)), nullptr);
  graph.SetDeviceType(dQuern3);
  EXPECT_NE(graph.legend->itemWithPlottable(graph.Series(sShake)), nullptr);
  QCPPlottableLegendItem* item = graph.legend->itemWithPlottable(graph.Series(sT2));
  ASSERT_NE(item, nullptr);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  emit graph.legendClick(graph.legend, item, &click);
  EXPECT_FALSE(graph.Series(sT2)->visible());
  emit graph.legendClick(graph.legend, item, &click);
  EXPECT_TRUE(graph.Series(sT2)->visible());
}

}  // namespace
}  // namespace quern::viewer

namespace quern::viewer {
namespace {

// Placeholders and values no sensor gives are no points and stay off the axis ranges; an
// axis that no series of the kind draws on is hidden.
TEST(LogGraphTest, PlaceholdersAreNotDrawnAndAnEmptyAxisIsHidden) {
  struct Case {
    const char* name;
    TDeviceType kind;
    double lateT1;  // t1 of the last five of ten measurements (the first five: 10 .. 14)
    double t2;
    std::int32_t hum;
    int t1Points, t2Points, humPoints;
    bool rightAxis;
  };
  const Case cases[] = {
      {"Varnek records", dQuern3, kNoTemperature, kNoTemperature, 1603, 5, 0, 10, true},
      {"Thermochron", dTermoChron, 20, -200, -200, 10, 0, 0, false},
      {"damaged value", dQuern4, 1e308, 5, 1000, 5, 10, 10, true},
      {"flattening value", dQuern4, -99999999999999999999.0, 5, 1000, 5, 10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphPoints points;
    for (int i = 0; i < 10; ++i) {
      TMereni m;
      m.DeviceType = c.kind;
      m.dateTime = EncodeDate(2024, 3, 1) + i / 96.0;
      m.t1 = i < 5 ? 10 + i : c.lateT1;
      m.t2 = m.t3 = c.t2;
      m.hum = c.hum;
      points.Add(m);
    }
    LogGraph graph;
    graph.resize(800, 400);
    graph.SetDeviceType(c.kind);
    graph.SetPoints(std::move(points));
    EXPECT_EQ(graph.PointCount(sT1), c.t1Points);
    EXPECT_EQ(graph.PointCount(sT2), c.t2Points);
    EXPECT_EQ(graph.PointCount(sHum), c.humPoints);
    EXPECT_GT(graph.yAxis->range().lower, -30);
    EXPECT_LT(graph.yAxis->range().upper, 30);
    EXPECT_EQ(graph.yAxis2->visible(), c.rightAxis);
    EXPECT_TRUE(graph.yAxis->visible());
  }
}

}  // namespace
}  // namespace quern::viewer
