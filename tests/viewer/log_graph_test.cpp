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
