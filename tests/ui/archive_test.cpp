// SPDX-License-Identifier: GPL-3.0-or-later
// After each download in the window its data file goes into the field archive, on a
// thread of its own; View, Archive lists the loggers. A failed import is said in the log
// and never costs the data file.
#include <QAction>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "archive/archive.h"
#include "tests/ui/ui_support.h"

namespace quern::test {
namespace {

TEST_F(UiTest, EachDownloadGoesIntoTheArchive) {
  struct Case {
    const char* settings;
    const char* said;  // in the log; empty: nothing about the archive
    bool archived;
  };
  const Case cases[] = {
      {"", "Added to the archive: logger 94012345, ", true},
      {"ArchiveAfterDownload=0\r\n", "", false},
      // The save folder: a folder, not a database.
      {"ArchiveUrl=data\r\n", "was not added to the archive", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    window.reset();
    std::filesystem::remove_all(home / "data");
    std::filesystem::remove(home / "archive.sqlite");
    WriteIni(std::string("[OPTIONS]\r\nShowGraphAfterRead=0\r\nSaveFolder=data\r\n") + c.settings);
    ui::MainWindow& w = Open("kvr4");
    ASSERT_TRUE(WaitFor([&] { return w.Downloads() >= 1 && !w.LastDataFile().empty(); }));
    ASSERT_TRUE(WaitFor([&] { return !w.Archiver() || w.Archiver()->Idle(); }));
    QApplication::processEvents();  // the importer's words
    const std::string log = w.Memo()->toPlainText().toStdString();
    if (*c.said) EXPECT_NE(log.find(c.said), std::string::npos) << log;
    else EXPECT_EQ(log.find("archive"), std::string::npos) << log;
    const std::string data = ReadText(w.LastDataFile());
    EXPECT_GE(std::count(data.begin(), data.end(), '\n'), 5760);
    EXPECT_EQ(std::filesystem::exists(home / "archive.sqlite"), c.archived);
    if (c.archived) {
      archive::TArchive a = archive::TArchive::Open((home / "archive.sqlite").string());
      const std::vector<archive::TLogger> loggers = a.Loggers();
      ASSERT_EQ(loggers.size(), 1u);
      EXPECT_EQ(loggers[0].serial, "94012345");
      EXPECT_EQ(loggers[0].records, 5760);
      EXPECT_TRUE(loggers[0].battery.has_value());
      EXPECT_TRUE(loggers[0].capacity.has_value());
      w.findChild<QAction*>("actArchive")->trigger();
      ASSERT_NE(w.ArchiveView(), nullptr);
      EXPECT_TRUE(w.ArchiveView()->isVisible());
      ASSERT_EQ(w.ArchiveView()->Table()->rowCount(), 1);
      EXPECT_EQ(w.ArchiveView()->Table()->item(0, 0)->text(), "94012345");
    }
    CloseWindow();
  }
}

}  // namespace
}  // namespace quern::test
