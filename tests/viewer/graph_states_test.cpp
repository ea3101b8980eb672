// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDateTimeEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/viewer/viewer_support.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"
#include "viewer/qt_time.h"
#include "viewer/quantities.h"

namespace quern::viewer {
namespace {

using test::WaitUntil;

// The axes, the legend and the empty states as a user meets them, on the data files the
// simulated loggers give (the "empty" adapter gives none).
TEST(GraphStatesTest, AxesLegendAndEmptyStatesOverTheScenarios) {
  test::ViewerHome home;
  struct Case {
    const char* scenario;
    QString right;     // the right axis title; empty: none
    QString moisture;  // the legend name of the right axis series
  };
  const std::vector<Case> cases = {
      {"kvr4", "Soil moisture (raw count)", "Soil moisture"},
      {"kvr3", "Soil moisture (raw count)", "Soil moisture"},
      {"nbiot", "Soil moisture (raw count)", "Soil moisture"},
      {"thermo", "", ""},
      {"dendro", "Stem radius change (µm)", "Stem radius"},
      {"varnek", "Soil moisture (raw count)", "Soil moisture"},  // its files read as KVR4
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const auto dir = home.dir / c.scenario;
    std::filesystem::create_directories(dir);
    if (std::string(c.scenario) != "empty") {
      const test::Finished cli = test::RunToEnd({std::string(QUERN_BIN_DIR) + "/quern-cli", "download", "--home",
                                                 home.dir.string(), std::string("--simulate=") + c.scenario,
                                                 "--count", "1", "--out", dir.string()});
      ASSERT_EQ(cli.code, 0) << cli.err;
    }
    LogWindow window(home.Context());
    window.resize(1366, 768);
    window.show();
    bool ended = false;
    QObject::connect(&window, &LogWindow::taskEnded, [&] { ended = !window.Busy(); });
    window.ShowPath(dir);
    ASSERT_TRUE(WaitUntil([&] { return ended && !window.Busy(); }));
    LogGraph* graph = window.Graph();
    graph->replot(QCustomPlot::rpImmediateRefresh);
    const auto [from, to] = graph->ShownRange();
    EXPECT_GT(from, EncodeDate(2020, 1, 1)) << "the time axis shows 1970";
    if (std::string(c.scenario) == "empty") {
      EXPECT_EQ(graph->Message().toStdString(), "No data files here yet");
      continue;
    }
    EXPECT_TRUE(graph->Message().isEmpty()) << graph->Message().toStdString();
    EXPECT_EQ(graph->yAxis->label().toStdString(), "Temperature (°C)");
    EXPECT_EQ(graph->yAxis2->label().toStdString(), c.right.toStdString());
    if (!c.moisture.isEmpty()) {
      EXPECT_EQ(graph->Series(sHum)->name().toStdString(), c.moisture.toStdString());
    }
    for (int s = 0; s < kGraphSeriesCount; ++s)
      EXPECT_EQ(graph->Series(s)->pen().color(), Quantities::SeriesColour(s, graph->palette()));
    // The legend sits above the plot area, never over the data.
    EXPECT_LE(graph->legend->outerRect().bottom(), graph->axisRect()->rect().top());
    // "Show" on a range without data says so and keeps the dates asked for.
    window.FromPicker()->setDateTime(ToQDateTime(EncodeDate(2030, 1, 1)));
    window.ToPicker()->setDateTime(ToQDateTime(EncodeDate(2030, 1, 31)));
    ended = false;
    window.ShowButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return ended && !window.Busy(); }));
    EXPECT_EQ(graph->Message().toStdString(), "No data between 01.01.2030 00:00 and 31.01.2030 23:59");
    EXPECT_NEAR(graph->ShownRange().first, EncodeDate(2030, 1, 1), 1e-6);
    EXPECT_DOUBLE_EQ(window.FromPicker()->dateTime().toMSecsSinceEpoch(),
                     ToQDateTime(EncodeDate(2030, 1, 1)).toMSecsSinceEpoch());
  }
}

// Every series a kind shows is told from every other one and from the background, on a
// light and on a dark palette; the right axis's series also by a wider line.
TEST(GraphStatesTest, SeriesShownTogetherAreApartAndVisibleOnEitherBackground) {
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, Qt::white);
  for (const QPalette& palette : {QPalette(), dark}) {
    LogGraph graph;
    graph.setPalette(palette);
    const QColor background = palette.color(QPalette::Base);
    for (TDeviceType kind : {dQuern3, dQuern4, dVarnek, dTermoChron, dAD, dAdMicro, d97}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << (background.lightness() < 128 ? " dark" : " light"));
      graph.SetDeviceType(kind);
      std::vector<int> shown;
      for (int s = 0; s < kGraphSeriesCount; ++s)
        if (graph.SeriesActive(s)) shown.push_back(s);
      for (int s : shown) {
        const QColor c = graph.Series(s)->pen().color();
        EXPECT_GT(std::abs(c.lightness() - background.lightness()) + std::abs(c.hslHue() - background.hslHue()), 40) << s;
        for (int t : shown) {
          if (t > s) {
            EXPECT_NE(c, graph.Series(t)->pen().color()) << s << " and " << t;
          }
        }
        if (s != sHum && graph.SeriesActive(sHum)) {
          EXPECT_GT(graph.Series(sHum)->pen().widthF(), graph.Series(s)->pen().widthF());
        }
      }
      for (int s : shown) EXPECT_EQ(graph.Series(s)->pen().color(), Quantities::SeriesColour(s, palette)) << s;
    }
  }
}

}  // namespace
}  // namespace quern::viewer
