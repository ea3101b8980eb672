// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTableWidget>
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/file_import.h"
#include "tests/viewer/viewer_support.h"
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

}  // namespace
}  // namespace quern::viewer
