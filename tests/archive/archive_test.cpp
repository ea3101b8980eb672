// SPDX-License-Identifier: GPL-3.0-or-later
// The archive on both back ends: merge rules, placeholders, status, export, schema.
#include <algorithm>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "archive/csv_export.h"
#include "archive/schema.h"
#include "archive/series_summary.h"
#include "archive/status.h"
#include "tests/archive/fixture.h"

namespace quern::archive {
namespace {

using test::kStart;
using test::LineValues;
using test::WriteDataFile;

const std::string kSerial = "94000001";

class ArchiveTest : public test::BackendTest {
 protected:
  TPathImport Import(const std::filesystem::path& file) { return ImportFile(*archive_, file, ini_, dir_.path()); }
  std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  config::TIniSettings ini_;
};

// One file of a merge case: lines first..last, or a file imported before again.
struct FileSpec {
  std::string tag;
  int first = 0, last = 0;
  std::function<void(int, LineValues&)> change = {};
  std::string tail = {};     // raw text after the lines (a line cut by a crash)
  std::string sameAs = {};   // import the file of this tag again, or a copy of it under tag
};
struct Expect {
  std::int64_t added, same, conflicts;
  bool already = false;
};
struct MergeCase {
  std::string name;
  std::vector<FileSpec> files;
  std::vector<Expect> expect;
  std::int64_t records, conflicts, gaps, gapTime;
};

TEST_P(ArchiveTest, MergeRules) {
  const auto t1Is30 = [](int i, LineValues& v) {
    if (i == 10) v.t1 = 30;
  };
  const std::vector<MergeCase> cases{
      {"identical overlap", {{"a", 0, 99}, {"b", 50, 149}}, {{100, 0, 0}, {50, 50, 0}}, 150, 0, 0, 0},
      {"bookmark continuation", {{"a", 0, 99}, {"b", 100, 199}}, {{100, 0, 0}, {100, 0, 0}}, 200, 0, 0, 0},
      {"older download imported later", {{"b", 100, 199}, {"a", 0, 99}}, {{100, 0, 0}, {100, 0, 0}}, 200, 0, 0, 0},
      {"conflicting values", {{"a", 0, 99}, {"b", 0, 99, t1Is30}}, {{100, 0, 0}, {0, 99, 1}}, 100, 1, 0, 0},
      {"re-imported file, also under another name",
       {{"a", 0, 99}, {"a", 0, 0, {}, {}, "a"}, {"copy", 0, 0, {}, {}, "a"}},
       {{100, 0, 0}, {0, 0, 0, true}, {0, 0, 0, true}},
       100, 0, 0, 0},
      {"cut file later rebuilt",
       {{"cut", 0, 59, {}, "60;2024.03.01 15:00;4;8.5"}, {"rebuilt", 0, 199}},
       {{60, 0, 0}, {140, 60, 0}},
       200, 0, 0, 0},
      {"a gap between downloads", {{"a", 0, 99}, {"b", 120, 199}}, {{100, 0, 0}, {80, 0, 0}}, 180, 0, 1, 20 * 900},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir files;
    archive_ = std::make_unique<TArchive>(TArchive::Open(test::ArchiveUrlFor(GetParam(), files.path())));
    for (std::size_t k = 0; k < c.files.size(); ++k) {
      const FileSpec& f = c.files[k];
      std::filesystem::path file = files.path() / ("data_" + kSerial + "_" + f.tag + ".csv");
      if (f.sameAs.empty()) {
        file = WriteDataFile(files.path(), kSerial, f.tag, f.first, f.last, f.change);
        std::ofstream(file, std::ios::binary | std::ios::app) << f.tail;
      } else if (f.sameAs != f.tag) {
        std::filesystem::copy_file(files.path() / ("data_" + kSerial + "_" + f.sameAs + ".csv"), file);
      }
      const TPathImport imp = Import(file);
      ASSERT_EQ(imp.error, "");
      ASSERT_EQ(imp.results.size(), 1u);
      const TImportResult& r = imp.results[0];
      EXPECT_EQ(r.already, c.expect[k].already) << f.tag;
      EXPECT_EQ(r.added, c.expect[k].added) << f.tag;
      EXPECT_EQ(r.same, c.expect[k].same) << f.tag;
      EXPECT_EQ(r.conflicts, c.expect[k].conflicts) << f.tag;
    }
    const auto l = archive_->Logger(kSerial);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->records, c.records);
    EXPECT_EQ(l->conflicts, c.conflicts);
    EXPECT_EQ(l->gaps, c.gaps);
    EXPECT_EQ(l->gapTime, c.gapTime);
    EXPECT_EQ(l->interval.value_or(0), 900);
    const auto series = archive_->Series(kSerial);
    ASSERT_EQ(static_cast<std::int64_t>(series.size()), c.records);
    EXPECT_TRUE(std::is_sorted(series.begin(), series.end(), [](auto& a, auto& b) { return a.time < b.time; }));
    EXPECT_TRUE(std::adjacent_find(series.begin(), series.end(), [](auto& a, auto& b) { return a.time == b.time; }) ==
                series.end());
  }
}

TEST_P(ArchiveTest, AConflictKeepsBothValuesAndNamesBothFiles) {
  const auto a = WriteDataFile(dir_.path(), kSerial, "a", 0, 20);
  const auto b = WriteDataFile(dir_.path(), kSerial, "b", 0, 20, [](int i, LineValues& v) {
    if (i == 10) v.t1 = 30;
  });
  Import(a);
  const TPathImport imp = Import(b);
  const auto lines = ImportLines(imp);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "conflict " + kSerial + " 1 records differ between data_" + kSerial + "_b.csv and data_" +
                          kSerial + "_a.csv, the first at 2024-03-01 02:30:00");
  const auto series = archive_->Series(kSerial);
  EXPECT_EQ(series[10].t1, test::ValuesOf(10).t1);  // the first download's value stays in the series
  const auto conflicts = archive_->Conflicts(kSerial);
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0].time, kStart + 10 * 900);
  EXPECT_EQ(conflicts[0].record.t1, 30);
  EXPECT_EQ(archive_->FileName(conflicts[0].record.file), b.filename().string());
  EXPECT_EQ(archive_->FileName(conflicts[0].otherFile), a.filename().string());
}

TEST_P(ArchiveTest, PlaceholdersAreMissingAndDateFormatsAgree) {
  // The same measurements in the Varnek date format, and a Varnek file whose ten-second
  // records carry -100 where no temperature was measured.
  const auto a = WriteDataFile(dir_.path(), kSerial, "a", 0, 199);
  {
    std::ofstream out(dir_.path() / ("data_" + kSerial + "_b.csv"), std::ios::binary);
    for (int i = 0; i <= 199; ++i) {
      std::string line = test::DataLine(i, test::ValuesOf(i));
      // yyyy.mm.dd hh:nn -> dd.mm.yyyy hh:nn:ss
      const auto f = line.find(';') + 1;
      const std::string date = line.substr(f, 16);
      line.replace(f, 16, date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4) + " " + date.substr(11) + ":00");
      out << line << "\r\n";
    }
  }
  Import(a);
  const TPathImport b = Import(dir_.path() / ("data_" + kSerial + "_b.csv"));
  ASSERT_EQ(b.error, "");
  EXPECT_EQ(b.results.at(0).same, 200);
  EXPECT_EQ(b.results.at(0).conflicts, 0);

  const std::string varnek = "94000002";
  {
    std::ofstream out(dir_.path() / ("data_" + varnek + "_v.csv"), std::ios::binary);
    out << "0;13.03.2024 00:00:00;4;8.5;12;12.5;1600;203;0;\r\n"
           "1;13.03.2024 00:00:10;4;-100;-100;-100;1603;203;0;\r\n"
           "2;13.03.2024 00:00:20;4;-200;-200;-200;-200;203;0;\r\n";
  }
  const TPathImport v = Import(dir_.path() / ("data_" + varnek + "_v.csv"));
  ASSERT_EQ(v.error, "");
  EXPECT_EQ(v.notes.placeholders, 7u);
  const auto s = archive_->Series(varnek);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].t1, 8.5);
  EXPECT_EQ(s[1].hum, 1603);
  EXPECT_FALSE(s[1].t1 || s[1].t2 || s[1].t3 || s[2].t1 || s[2].hum);
  EXPECT_EQ(s[1].time, kStart + 12 * 86400 + 10);
  EXPECT_EQ(archive_->Logger(varnek)->kind, dVarnek);
}

TEST_P(ArchiveTest, StatusLine) {
  // A gap of 20 intervals after line 99 and a temperature that jumps by 81 at line 50.
  WriteDataFile(dir_.path(), kSerial, "a", 0, 99, [](int i, LineValues& v) {
    if (i == 50) v.t1 += 81;
  });
  WriteDataFile(dir_.path(), kSerial, "b", 120, 199);
  for (const auto& f : ImportableFiles(dir_.path())) ASSERT_EQ(Import(f).error, "");
  archive_->SetLogger(kSerial, {.site = "North", .note = {}, .soil = {}, .soilA = {}, .soilB = {}, .soilC = {}, .lat = {}, .lon = {}});
  const auto l = *archive_->Logger(kSerial);
  EXPECT_EQ(StatusHeader(),
            "serial;kind;site;first;last;last_download;days_since;records;gaps;gap_time;conflicts;suspect;battery;"
            "capacity");
  const std::int64_t now = *l.lastDownload + 3 * 86400 + 5;
  EXPECT_EQ(StatusLine(l, now), kSerial + ";KVR4;North;2024-03-01 00:00:00;2024-03-03 01:45:00;" +
                                    FormatUtc(*l.lastDownload) + ";3;180;1;5.00;0;1;;");
  EXPECT_TRUE(IsOverdue(l, now, 2));
  EXPECT_FALSE(IsOverdue(l, now, 4));
}

TEST_P(ArchiveTest, ExportLongAndWide) {
  // Line 1 carries a placeholder (no value); a later download disagrees on line 2.
  Import(WriteDataFile(dir_.path(), kSerial, "a", 0, 2, [](int i, LineValues& v) {
    if (i == 1) v.t2 = -200;
  }));
  Import(WriteDataFile(dir_.path(), kSerial, "b", 2, 3, [](int i, LineValues& v) {
    if (i == 2) v.hum = 1;
  }));
  Import(WriteDataFile(dir_.path(), "94000009", "c", 1, 2));
  archive_->SetLogger(kSerial, {.site = "N", .note = {}, .soil = "'Sand'", .soilA = -3e-09, .soilB = 0.000161192,
                                .soilC = -0.109956505, .lat = {}, .lon = {}});

  TExportOptions o;
  o.serials = {kSerial};
  o.calibrated = true;
  o.from = kStart + 900;
  ExportCsv(*archive_, o, dir_.path() / "long.csv");
  EXPECT_EQ(ReadAll(dir_.path() / "long.csv"),
            "serial;site;time;quantity;value;flag\r\n"
            "94000001;N;2024-03-01T00:15:00Z;t1;8.5625;\r\n"
            "94000001;N;2024-03-01T00:15:00Z;t3;11.9375;\r\n"
            "94000001;N;2024-03-01T00:15:00Z;hum;1501;\r\n"
            "94000001;N;2024-03-01T00:15:00Z;vwc;12.5233684;\r\n"
            "94000001;N;2024-03-01T00:30:00Z;t1;8.625;conflict\r\n"
            "94000001;N;2024-03-01T00:30:00Z;t2;12.125;conflict\r\n"
            "94000001;N;2024-03-01T00:30:00Z;t3;11.4375;conflict\r\n"
            "94000001;N;2024-03-01T00:30:00Z;hum;1502;conflict\r\n"
            "94000001;N;2024-03-01T00:30:00Z;vwc;12.5385867;conflict\r\n"
            "94000001;N;2024-03-01T00:45:00Z;t1;8.6875;\r\n"
            "94000001;N;2024-03-01T00:45:00Z;t2;12.125;\r\n"
            "94000001;N;2024-03-01T00:45:00Z;t3;12.4375;\r\n"
            "94000001;N;2024-03-01T00:45:00Z;hum;1503;\r\n"
            "94000001;N;2024-03-01T00:45:00Z;vwc;12.5538044;\r\n");

  o.serials.clear();
  o.from.reset();
  o.to = kStart + 1800;
  o.format = TExportFormat::Wide;
  o.local = true;
  o.calibrated = false;
  const TExportResult r = ExportCsv(*archive_, o, dir_.path() / "wide.csv");
  EXPECT_EQ(r.loggers, 2u);
  EXPECT_EQ(ReadAll(dir_.path() / "wide.csv"),
            "time;94000001_t1;94000001_t2;94000001_t3;94000001_hum;94000001_flag;94000009_t1;94000009_t2;94000009_t3;"
            "94000009_hum;94000009_flag\r\n"
            "2024-03-01T01:00:00+01:00;8.5;12.125;12.4375;1500;;;;;;\r\n"
            "2024-03-01T01:15:00+01:00;8.5625;;11.9375;1501;;8.5625;12.125;11.9375;1501;\r\n"
            "2024-03-01T01:30:00+01:00;8.625;12.125;11.4375;1502;conflict;8.625;12.125;11.4375;1502;\r\n");
}

TEST_P(ArchiveTest, SchemaVersionIsKeptAndANewerOneRefused) {
  EXPECT_EQ(SchemaVersion(archive_->Db()), CurrentSchemaVersion());
  archive_->Db().Exec("UPDATE meta SET value = ? WHERE key = ?", {std::string("99"), std::string("schema_version")});
  archive_.reset();
  try {
    TArchive::Open(url_);
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const EArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("schema version 99"), std::string::npos) << e.what();
  }
}

TEST_P(ArchiveTest, AFileWithoutSerialOrUnreadableIsRefused) {
  std::ofstream(dir_.path() / "measurements.csv") << test::DataLine(0, test::ValuesOf(0)) << "\r\n";
  EXPECT_NE(Import(dir_.path() / "measurements.csv").error.find("no logger serial"), std::string::npos);
  EXPECT_EQ(Import(dir_.path() / "data_94000001_missing.csv").error, "no such file");
  EXPECT_TRUE(archive_->Loggers().empty());
}

// The interval and gaps of a series: the most common step, a Varnek logger's ten-second
// samples after each measurement aside.
TEST(SeriesSummary, IntervalAndGaps) {
  struct Case {
    const char* name;
    int samples;            // records 10 s apart after each measurement
    int missingFrom, missingTo;  // measurements left out
    std::int64_t interval, gaps;
  };
  for (const Case& c : {Case{"15 minutes", 0, 50, 70, 900, 1}, Case{"Varnek", 5, -1, -1, 850, 0},
                        Case{"Varnek with a gap", 5, 50, 54, 850, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<TRecord> series;
    for (int i = 0; i < 200; ++i) {
      if (i >= c.missingFrom && i < c.missingTo) continue;
      for (int k = 0; k <= c.samples; ++k) {
        TRecord r;
        r.time = kStart + std::int64_t{i} * 900 + k * 10;
        series.push_back(r);
      }
    }
    const TSeriesSummary s = SummarizeSeries(series, dVarnek);
    EXPECT_EQ(s.interval, c.interval);
    EXPECT_EQ(s.gaps, c.gaps);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest, ::testing::Values("sqlite", "postgresql"));

TEST(ArchiveUrl, APasswordIsNeverShown) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"postgresql://team:s3cret@db.example/archive", "postgresql://team:***@db.example/archive"},
      {"postgresql:///archive?host=/run/pg&password=s3cret&user=t", "postgresql:///archive?host=/run/pg&password=***&user=t"},
      {"postgres://team@db/archive", "postgres://team@db/archive"},
      {"/home/u/archive.sqlite", "/home/u/archive.sqlite"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(RedactedUrl(url), shown);
  try {
    OpenDb("postgresql://team:s3cret@/archive?host=/nonexistent-quern-socket");
    ADD_FAILURE() << "opened";
  } catch (const EArchiveError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

TEST(ArchiveUrl, CommandLineThenSettingThenHome) {
  EXPECT_EQ(ResolveArchiveUrl("", "", "/h"), "/h/archive.sqlite");
  EXPECT_EQ(ResolveArchiveUrl("", "team.sqlite", "/h"), "/h/team.sqlite");
  EXPECT_EQ(ResolveArchiveUrl("postgresql:///a", "team.sqlite", "/h"), "postgresql:///a");
  EXPECT_EQ(ResolveArchiveUrl("/x/a.sqlite", "postgresql:///a", "/h"), "/x/a.sqlite");
}

}  // namespace
}  // namespace quern::archive
