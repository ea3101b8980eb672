// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

#include "tests/e2e/process.h"
#include "tests/viewer/viewer_support.h"
#include "viewer/calibration_page.h"
#include "viewer/file_list_model.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"
#include "viewer/results_window.h"

namespace quern::viewer {
namespace {

using test::WaitUntil;

// Whether the plot area holds a pixel of one of the active series' colours.
bool PlotShowsASeries(const QImage& image, const QRect& area, const LogGraph& graph) {
  for (int s = 0; s < kGraphSeriesCount; ++s) {
    if (!graph.Series(s)->visible() || graph.PointCount(s) == 0) continue;
    const QRgb colour = LogGraph::SeriesColour(s).rgb();
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  }
  return false;
}

std::filesystem::path Shot(QWidget& w, const char* name) {
  const std::filesystem::path dir = QUERN_SCREENSHOT_DIR;
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  EXPECT_TRUE(w.grab().save(QString::fromStdString(path.string()), "PNG")) << path;
  return path;
}

// Screenshots of the Graph page, the Calibration page, the browser with three files and
// the Results window, from the simulator's data files.
TEST(ScreenshotTest, PagesOfTheViewerWithSimulatedData) {
  test::ViewerHome home;
  const auto dir = home.dir / "downloads";
  for (const char* scenario : {"kvr4", "kvr3", "dendro"}) {
    const test::Finished cli = test::RunToEnd({std::string(QUERN_BIN_DIR) + "/quern-cli", "download", "--home",
                                               home.dir.string(), std::string("--simulate=") + scenario, "--count", "1",
                                               "--out", dir.string()});
    ASSERT_EQ(cli.code, 0) << scenario << cli.err;
  }
  std::filesystem::path kvr4;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with("data_94")) kvr4 = e.path();
  ASSERT_FALSE(kvr4.empty());

  LogWindow window(home.Context());
  window.resize(1280, 860);
  window.show();
  bool shown = false;
  QObject::connect(&window, &LogWindow::dataShown, [&] { shown = true; });
  window.ShowPath(kvr4);
  ASSERT_TRUE(WaitUntil([&] { return shown && !window.Busy(); }));
  ASSERT_EQ(window.FileList()->rowCount(), 3);
  QCoreApplication::processEvents();

  const auto graphShot = Shot(window, "graph_page.png");
  LogGraph* graph = window.Graph();
  const QImage image(QString::fromStdString(graphShot.string()));
  const QRect plot = graph->axisRect()->rect().translated(graph->mapTo(&window, QPoint(0, 0)));
  EXPECT_TRUE(PlotShowsASeries(image, plot.intersected(image.rect()), *graph)) << "no series drawn";

  Shot(*window.FileListView()->parentWidget(), "browser.png");

  window.Pages()->setCurrentIndex(1);
  window.CalibPage()->calibrate->click();
  ASSERT_TRUE(WaitUntil([&] { return !window.Busy(); }));
  QCoreApplication::processEvents();
  Shot(window, "calibration_page.png");

  ResultsWindow results(home.Context());
  QString error = "not run";
  QObject::connect(&results, &ResultsWindow::checked, [&](const QString& e) { error = e; });
  results.show();
  results.CheckFile(kvr4);
  ASSERT_TRUE(WaitUntil([&] { return error != "not run"; }));
  QCoreApplication::processEvents();
  Shot(results, "results_window.png");
}

}  // namespace
}  // namespace quern::viewer
