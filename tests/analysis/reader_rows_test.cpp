// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/viewer_rows.h"

#include <vector>

#include <gtest/gtest.h>

#include <limits>

#include "analysis/file_summary.h"
#include "model/datetime.h"
#include "reader_support.h"

namespace quern {
namespace {

TMereni Measure(double t1, std::int32_t hum, TDateTime dt) {
  TMereni m;
  m.t1 = t1;
  m.hum = hum;
  m.dateTime = dt;
  return m;
}

TEST(TViewerRows, RowsAndListAll) {
  TViewerRows rows;
  rows.AddMereniToTable(Measure(21.456, 400, 45000.5), false);
  rows.AddMereniToTable(Measure(19.0, 410, 45000.6), true);  // statistics: no row, still listed
  ASSERT_EQ(rows.Rows().size(), 1u);
  EXPECT_EQ(rows.ListAll().size(), 2u);
  EXPECT_DOUBLE_EQ(rows.Rows()[0].t1, 21.46);
  EXPECT_EQ(rows.Rows()[0].vol, -1.0);
  EXPECT_EQ(rows.Rows()[0].volPlus, -2.0);
  RAvg a;
  a.AHUM = 400.6;
  a.mHum = 401.25;
  rows.AddAvgRow(a);
  EXPECT_EQ(rows.Rows()[1].pkey, 1);
  EXPECT_EQ(rows.Rows()[1].hum, 401);
  EXPECT_EQ(rows.Rows()[1].vol, -2.0);
  rows.FillRowsFromAll();
  EXPECT_EQ(rows.Rows().size(), 2u);
}

TEST(TViewerRows, HeaderClicksSortDescendingThenAscending) {
  TViewerRows rows;
  for (double t : {20.0, 25.0, 15.0}) rows.AddRow(Measure(t, 0, 0));
  const auto t1s = [&] {
    std::vector<double> v;
    for (const auto& r : rows.Rows()) v.push_back(r.t1);
    return v;
  };
  rows.ClickColumn(static_cast<int>(TRowColumn::t1));
  EXPECT_EQ(t1s(), (std::vector<double>{25, 20, 15}));
  rows.ClickColumn(static_cast<int>(TRowColumn::t1));
  EXPECT_EQ(t1s(), (std::vector<double>{15, 20, 25}));
  rows.ClickColumn(static_cast<int>(TRowColumn::mT1));  // compares equal: order stays
  EXPECT_EQ(t1s(), (std::vector<double>{15, 20, 25}));
  rows.ClickColumn(-1);
  EXPECT_EQ(rows.SortColumn(), -1);
}

// Equal values keep their order both ways, and values that are no number sort lowest:
// the order stays strict, so the sort is defined for whatever a file holds.
TEST(TViewerRows, EqualValuesAndNaNsKeepAStrictOrder) {
  TViewerRows rows;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double t : {5.0, nan, 5.0, 7.0, nan, 5.0}) rows.AddRow(Measure(t, 0, 0));
  const auto keys = [&] {
    std::vector<int> v;
    for (const auto& r : rows.Rows()) v.push_back(r.pkey);
    return v;
  };
  rows.ClickColumn(static_cast<int>(TRowColumn::t1));  // descending
  EXPECT_EQ(keys(), (std::vector<int>{3, 0, 2, 5, 1, 4}));
  rows.ClickColumn(static_cast<int>(TRowColumn::t1));  // ascending
  EXPECT_EQ(keys(), (std::vector<int>{1, 4, 0, 2, 5, 3}));
}

TEST(FileList, ColumnTextsAndSorting) {
  RFileNode n;
  n.serial = "94000017";
  n.count = 5;
  n.filename = "data_94000017_x.csv";
  n.dataFrom = EncodeDateTime(2024, 5, 17, 12, 0, 0, 0);
  n.dataTo = EncodeDateTime(2024, 5, 18, 0, 0, 0, 0);
  n.created = EncodeDateTime(2026, 1, 2, 3, 4, 5, 0);
  n.devId = 2;
  EXPECT_EQ(FileListLine(n), "94000017;5;data_94000017_x.csv;17.05.2024;18.05.2024;02.01.2026 03:04;Qrn4");
  for (std::uint8_t id = 0; id < 10; ++id) {
    static const char* kTexts[] = {"Unkn", "Qrn3", "Qrn4", "Varnek", "Ther", "denH", "denU", "Qr97", "", ""};
    EXPECT_EQ(DevIdText(id), kTexts[id]);
  }

  std::vector<RFileNode> list(3, n);
  list[0].serial = "x";  // not an integer: counts as 0
  list[1].serial = "20";
  list[2].serial = "3";
  SortFileList(list, TFileColumn::serial, true);
  EXPECT_EQ(list[0].serial, "x");
  EXPECT_EQ(list[2].serial, "20");
  SortFileList(list, TFileColumn::filename, false);  // only the header changes
  EXPECT_EQ(list[2].serial, "20");
  SortFileList(list, TFileColumn::serial, false);
  EXPECT_EQ(list[0].serial, "20");
}

class ScanFolderTest : public test::ReaderDir {};

TEST_F(ScanFolderTest, SummariesOfTheDataFilesOnly) {
  WriteLines("data_94000017_a.csv", test::DefaultLines(3));
  WriteLines("data_93000001_b.csv", test::DefaultLines(2, 5));
  WriteLines("data_00000000_c.csv", {"only one line"});
  WriteLines("other.csv", test::DefaultLines(3));
  std::filesystem::create_directory(dir / "data_folder.csv");
  std::vector<std::string> visited;
  TScanOptions options;
  options.eachFile = [&](const std::filesystem::path& p) { visited.push_back(p.filename().string()); };
  const TScanResult scan = ScanFolder(dir, DefaultFormatSettings(), options);
  ASSERT_EQ(scan.list.size(), 3u);
  EXPECT_EQ(visited, scan.names);
  EXPECT_EQ(scan.list.front().index, 3);  // the last one found is first
  for (const RFileNode& n : scan.list) {
    if (n.serial == "94000017") {
      EXPECT_EQ(n.count, 3);
      EXPECT_EQ(n.devId, 2);
      EXPECT_DOUBLE_EQ(n.dataFrom, EncodeDateTime(2024, 3, 13, 0, 0, 0, 0));
      EXPECT_DOUBLE_EQ(n.dataTo, EncodeDateTime(2024, 3, 13, 0, 30, 0, 0));
    } else if (n.serial == "93000001") {
      EXPECT_EQ(n.devId, 1);
    } else {
      EXPECT_EQ(n.count, 0);
      EXPECT_EQ(n.dataFrom, 0);
    }
  }
  EXPECT_TRUE(scan.errors.empty());
}

TEST_F(ScanFolderTest, AFileThatCannotBeReadIsListedAsSuchAndTheScanGoesOn) {
  WriteLines("data_94000017_a.csv", test::DefaultLines(3));
  std::filesystem::create_symlink(dir / "gone.csv", dir / "data_94000018_b.csv");  // dangling
  WriteLines("data_94000019_c.csv", {"0;no date;0;1;2;3;4;202;0;", "1;no date;0;1;2;3;4;202;0;"});
  const TScanResult scan = ScanFolder(dir, DefaultFormatSettings());
  ASSERT_EQ(scan.list.size(), 3u);
  EXPECT_EQ(scan.errors.size(), 2u);
  for (const RFileNode& n : scan.list) {
    EXPECT_EQ(n.error.empty(), n.serial == "94000017") << n.filename << ": " << n.error;
    if (n.serial == "94000017") {
      EXPECT_EQ(n.count, 3);
    }
  }
}

}  // namespace
}  // namespace quern
