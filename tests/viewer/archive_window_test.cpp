// SPDX-License-Identifier: GPL-3.0-or-later
// Before any Qt header: the simulator's names include Qt's keyword "slots".
#include "tests/e2e/session.h"

#include <QComboBox>
#include <thread>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/file_import.h"
#include "archive/import_paths.h"
#include "tests/archive/backends.h"
#include "tests/viewer/viewer_support.h"
#include "viewer/archive_compare_graph.h"
#include "viewer/archive_compare_window.h"
#include "viewer/archive_window.h"
#include "viewer/log_window.h"
#include "viewer/row_model.h"

namespace quern::viewer {
namespace {

// Two loggers: one downloaded lately, one long ago with a sensor value that jumped.
TEST(ArchiveWindow, ListsTheLoggersWithTheirStateAndShowsAWholeSeries) {
  test::ViewerHome home;
  const std::string url = (home.dir / "archive.sqlite").string();
  {
    archive::TArchive a = archive::TArchive::Open(url);
    for (int logger = 0; logger < 2; ++logger) {
      // Each logger's series comes in two downloads that overlap.
      for (int part = 0; part < 2; ++part) {
        archive::TFileRecords f;
        f.serial = logger == 0 ? "94000001" : "94000002";
        f.kind = dQuern4;
        f.name = f.path = fmt::format("data_{}_{}.csv", f.serial, part);
        f.sha256 = f.name;
        f.facts.downloaded = archive::NowUtc() - (logger == 0 ? 86400 : 400 * 86400);
        f.facts.battery = 80;
        for (int i = part * 100; i < part * 100 + 150; ++i) {
          archive::TRecord r;
          r.time = 1709251200 + std::int64_t{i} * 900;
          r.t1 = logger == 1 && i == 30 ? 99.5 : 8.5;
          r.t2 = 12.0;
          r.t3 = 12.5;
          r.hum = 1500;
          r.mvs = 202;
          f.records.push_back(r);
        }
        a.Import(std::move(f));
      }
    }
  }
  ArchiveWindow window(home.Context(), url);
  window.show();
  QTableWidget* t = window.Table();
  ASSERT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->item(0, 0)->text(), "94000001");
  EXPECT_EQ(t->item(0, 3)->text(), "ok");
  EXPECT_EQ(t->item(1, 3)->text(), "overdue (400 days), 1 suspect value");
  EXPECT_NE(t->item(0, 3)->background().color(), t->item(1, 3)->background().color());

  bool shown = false;
  window.ShowSeries(1);
  ASSERT_NE(window.Viewer(), nullptr);
  QObject::connect(window.Viewer(), &LogWindow::dataShown, [&] { shown = true; });
  ASSERT_TRUE(test::WaitUntil([&] { return shown || window.Viewer()->RowModel()->rowCount() == 250; }));
  EXPECT_EQ(window.Viewer()->RowModel()->rowCount(), 250);  // both downloads, the overlap once
}

class ArchiveCompareTest : public ::testing::TestWithParam<std::string> {};

// A site of three loggers downloaded from the simulator, with clocks five minutes apart:
// two soil loggers (one with erased records inside its memory) and a thermometer, which
// writes placeholders for the sensors it lacks.
TEST_P(ArchiveCompareTest, ASiteOfThreeDownloadedLoggersOverEachOther) {
  QUERN_NEED_BACKEND(GetParam());
  test::ViewerHome home;
  const std::string url = test::ArchiveUrlFor(GetParam(), home.dir);
  ASSERT_FALSE(url.empty());
  std::vector<sim::LoggerSpec> specs = {sim::FindScenario("kvr4")->loggers.front(),
                                        sim::FindScenario("erased")->loggers.front(),
                                        sim::FindScenario("thermo")->loggers.front()};
  const std::vector<std::string> serials = {"94000011", "94000012", "21000013"};
  for (std::size_t i = 0; i < specs.size(); ++i) {
    specs[i].serial = serials[i];
    specs[i].memory.start.minute = 5 * static_cast<int>(i);
    specs[i].clockError = std::chrono::seconds(-40 * static_cast<int>(i));
  }
  // Each logger on an adapter of its own, all at once (a download spends most of its time
  // waiting for the logger to answer).
  std::vector<std::unique_ptr<test::Session>> sessions;
  std::vector<std::thread> downloads;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const std::filesystem::path folder = home.dir / ("downloads" + std::to_string(i));
    std::filesystem::create_directories(folder);
    sessions.push_back(std::make_unique<test::Session>(folder, TThrSettings{}));
    downloads.emplace_back([&, i, folder] {
      sessions[i]->Run(std::make_shared<sim::SimD2xx>(std::make_unique<sim::VirtualAdapter>(
                           sim::AdapterSettings{}, std::vector<sim::LoggerSpec>{specs[i]})),
                       folder, 1);
    });
  }
  for (std::thread& t : downloads) t.join();
  std::vector<std::filesystem::path> saved;
  for (const auto& s : sessions) saved.insert(saved.end(), s->saved.begin(), s->saved.end());
  ASSERT_EQ(saved.size(), 3u);
  const config::TIniSettings ini;
  // What each logger's file holds of T1 and T2, as the import reads it.
  std::map<std::string, std::vector<archive::TRecord>> files;
  {
    archive::TArchive a = archive::TArchive::Open(url);
    archive::TLoggerSettings hill;
    hill.site = "Hill";
    for (const auto& file : saved) {
      const archive::TPathImport imp = archive::ImportFile(a, file, ini, home.dir);
      ASSERT_TRUE(imp.error.empty()) << imp.error;
      archive::TReadNotes notes;
      const archive::TFileRecords f = archive::ReadDataFileRecords(file, ini, home.dir, notes);
      files[f.serial] = f.records;
      a.SetLogger(f.serial, hill);
    }
    a.SetLogger("94000099", {});  // a logger of no site
  }
  ASSERT_EQ(files.size(), 3u);

  ArchiveWindow window(home.Context(), url);
  window.resize(1200, 600);
  window.show();
  ASSERT_EQ(window.Table()->rowCount(), 4);
  window.SelectSite("Hill");
  ASSERT_EQ(window.Table()->selectionModel()->selectedRows().size(), 3);
  window.Compare();
  CompareWindow* compare = window.Comparison();
  ASSERT_NE(compare, nullptr);
  bool shown = false;
  QObject::connect(compare, &CompareWindow::seriesShown, [&] { shown = true; });
  ASSERT_TRUE(test::WaitUntil([&] { return shown; }));
  const CompareGraph* graph = compare->Graph();

  struct Case {
    archive::TCompareQuantity quantity;
    std::optional<double> archive::TRecord::*value;
    QString axis;
  };
  for (const Case& c : {Case{archive::TCompareQuantity::t1, &archive::TRecord::t1, "T1, Temperature (°C)"},
                        Case{archive::TCompareQuantity::t2, &archive::TRecord::t2, "T2, Temperature (°C)"}}) {
    SCOPED_TRACE(compare->QuantityName(c.quantity).toStdString());
    if (compare->Quantity() != c.quantity) {
      shown = false;
      ASSERT_TRUE(compare->SetQuantity(c.quantity));
      ASSERT_TRUE(test::WaitUntil([&] { return shown; }));
    }
    EXPECT_EQ(graph->yAxis->label(), c.axis);
    ASSERT_EQ(graph->graphCount(), 3);
    ASSERT_EQ(graph->Shown().size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const archive::TComparedSeries& s = graph->Shown()[static_cast<std::size_t>(i)];
      SCOPED_TRACE(s.logger.serial);
      // The file's measured values, the placeholders left out.
      std::vector<std::int64_t> times;
      std::vector<double> values;
      for (const archive::TRecord& r : files.at(s.logger.serial))
        if (r.*c.value) times.push_back(r.time), values.push_back(*(r.*c.value));
      EXPECT_EQ(s.times, times);
      EXPECT_EQ(s.values, values);
      const bool thermometer = s.logger.serial == "21000013";
      EXPECT_EQ(values.empty(), thermometer && c.quantity == archive::TCompareQuantity::t2);
      EXPECT_EQ(graph->Line(i)->name(), QString::fromStdString(s.logger.serial) + (values.empty() ? " (Hill): no values" : " (Hill)"));
      // What is drawn: values of the series only (no placeholder), every extreme among them.
      double lo = INFINITY, hi = -INFINITY;
      int drawn = 0;
      for (const QCPGraphData& d : *graph->Line(i)->data()) {
        if (std::isnan(d.value)) continue;
        ++drawn;
        EXPECT_NE(std::find(values.begin(), values.end(), d.value), values.end()) << d.value;
        lo = std::min(lo, d.value);
        hi = std::max(hi, d.value);
      }
      if (values.empty()) {
        EXPECT_EQ(drawn, 0);
        continue;
      }
      EXPECT_EQ(lo, *std::min_element(values.begin(), values.end()));
      EXPECT_EQ(hi, *std::max_element(values.begin(), values.end()));
      // The two soil loggers' two months are thinned for a graph some hundred pixels wide.
      if (!thermometer) {
        EXPECT_LT(drawn, static_cast<int>(values.size()) / 2);
      }
    }
  }
  // Each logger of a site has a colour of its own that shows on the background.
  for (int i = 0; i < 6; ++i) {
    const QColor c = CompareGraph::LinePen(i, graph->palette()).color();
    EXPECT_NE(c, graph->palette().color(QPalette::Base)) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(c, CompareGraph::LinePen(j, graph->palette()).color()) << i << " " << j;
  }
  EXPECT_EQ(graph->Line(1)->pen().color(), CompareGraph::LinePen(1, graph->palette()).color());
  // Another quantity keeps the time zoomed to.
  const QCPRange week(graph->Shown()[1].times.front(), graph->Shown()[1].times.front() + 7 * 86400.0);
  compare->Graph()->xAxis->setRange(week);
  shown = false;
  ASSERT_TRUE(compare->SetQuantity(archive::TCompareQuantity::t1));
  ASSERT_TRUE(test::WaitUntil([&] { return shown; }));
  EXPECT_EQ(graph->xAxis->range(), week);
  // The clocks five minutes apart.
  ASSERT_FALSE(graph->Shown()[1].times.empty());
  ASSERT_FALSE(graph->Shown()[2].times.empty());
  EXPECT_EQ(graph->Shown()[2].times.front() - graph->Shown()[1].times.front(), 300);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveCompareTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace quern::viewer
