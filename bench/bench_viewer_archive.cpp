// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the field archive: a full-memory import against `convert` of the same file,
// the same import into PostgreSQL, and a fleet of 200 loggers x 2 years at 15 minutes
// (14 M records): status, one logger's whole series to a painted graph, bytes a record,
// and a site of five of them compared over each other.
#include <QApplication>
#include <QElapsedTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "archive/import_paths.h"
#include "bench/process_timing.h"
#include "archive/status.h"
#include "archive/series_file.h"
#include "viewer/archive_compare_graph.h"
#include "viewer/archive_compare_window.h"
#include "viewer/log_window.h"
#include "tests/archive/pg_server.h"

extern char** environ;

namespace {

using quern::bench::RunProcess;
using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
int failures = 0;

void Report(const char* what, double value, double limit, const char* unit) {
  const bool ok = value <= limit;
  if (!ok) ++failures;
  std::printf("%-56s %10.2f %-5s (target <= %g) %s\n", what, value, unit, limit, ok ? "ok" : "MISSED");
}

constexpr std::int64_t kStart = 1709251200;  // 2024-03-01 UTC

std::string Line(int i, std::int64_t t) {
  const quern::TDateTimeFields f = quern::DecodeDateTime(quern::archive::DateTimeOfUnix(t));
  return fmt::format("{};{:04}.{:02}.{:02} {:02}:{:02};4;{};{};{};{};202;0;\r\n", i, f.year, f.month, f.day, f.hour,
                     f.minute, 8.5 + (i % 40) * 0.0625, 12.125 - (i % 9) * 0.0625, 12.4375, 1500 + (i / 37) % 400);
}

// The best of three runs.
template <class F>
double Best(F run) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) best = std::min(best, run());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using namespace quern;
  using namespace quern::archive;
  quern::test::TempDir dir;
  const std::string cli = std::string(QUERN_BIN_DIR) + "/quern-cli";
  std::ofstream(dir.path() / "quern.ini") << "";

  // A full memory, as `convert` and `archive import` read it.
  const std::filesystem::path full = dir.path() / "data_94000017_full.csv";
  {
    std::ofstream out(full, std::ios::binary);
    for (int i = 0; i < 524287; ++i) out << Line(i, kStart + std::int64_t{i} * 900);
  }
  const std::string home = dir.path().string();
  const double convert = Best([&] {
    return RunProcess({cli, "convert", full.string(), "--out", (dir.path() / "conv").string(), "--home", home});
  });
  int n = 0;
  const double sqlite = Best([&] {
    return RunProcess({cli, "archive", "import", full.string(), "--home", home, "--archive",
                       (dir.path() / fmt::format("full{}.sqlite", n++)).string()});
  });
  std::printf("%-56s %10.1f ms\n", "convert of a full memory (524 287 lines)", convert);
  Report("archive import of it into SQLite, x convert", sqlite / convert, 1.5, "x");
  std::string why;
  if (quern::test::PostgresServer* pg = quern::test::PostgresServer::Get(why)) {
    const double postgres = Best([&] {
      return RunProcess({cli, "archive", "import", full.string(), "--home", home, "--archive", pg->NewDatabase()});
    });
    Report("the same import into PostgreSQL, x SQLite", postgres / sqlite, 3.0, "x");
  } else {
    std::printf("PostgreSQL import not measured: %s\n", why.c_str());
  }

  // The fleet, imported record sets at a time (as 200 loggers' files would be).
  const std::filesystem::path fleet = dir.path() / "fleet.sqlite";
  constexpr int kLoggers = 200, kRecords = 2 * 365 * 96;
  {
    TArchive a = TArchive::Open(fleet.string());
    for (int l = 0; l < kLoggers; ++l) {
      // Four downloads a logger, each half a year.
      for (int part = 0; part < 4; ++part) {
        TFileRecords f;
        f.serial = std::to_string(94100000 + l);
        f.kind = dQuern4;
        f.name = fmt::format("data_{}_{}.csv", f.serial, part);
        f.path = dir.path() / f.name;
        f.sha256 = f.name;
        f.facts.downloaded = kStart + (part + 1) * 182 * 86400;
        for (int i = part * kRecords / 4; i < (part + 1) * kRecords / 4; ++i) {
          TRecord r;
          r.time = kStart + std::int64_t{i} * 900 + l * 60;
          r.zone = 4;
          r.t1 = 8.5 + (i % 40) * 0.0625;
          r.t2 = 12.125 - (i % 9) * 0.0625;
          r.t3 = 12.4375;
          r.hum = 1500 + (i / 37) % 400;
          r.mvs = 202;
          f.records.push_back(r);
        }
        a.Import(std::move(f));
      }
    }
  }
  const double records = double(kLoggers) * kRecords;
  std::error_code ec;
  std::filesystem::remove(fleet.string() + "-wal", ec);
  {
    // Checkpoint the log into the file before it is measured.
    TArchive a = TArchive::Open(fleet.string());
    a.Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  Report("SQLite file of the fleet (14 M records), bytes a record",
         static_cast<double>(std::filesystem::file_size(fleet)) / records, 24, "B");
  const double status = Best([&] {
    return RunProcess({cli, "archive", "status", "--home", home, "--archive", fleet.string()});
  });
  Report("archive status of the fleet (process start to end)", status, 1000, "ms");

  // One logger's whole series, from the archive to the graph painted.
  {
    viewer::AppContext ctx{dir.path(), dir.path() / "quern.ini"};
    viewer::LogWindow window(ctx);
    window.resize(1280, 860);
    window.show();
    const double painted = Best([&] {
      bool shown = false;
      auto c = QObject::connect(&window, &viewer::LogWindow::dataShown, [&] { shown = true; });
      const auto t0 = Clock::now();
      TArchive a = TArchive::Open(fleet.string());
      window.ShowPath(WriteSeriesDataFile(a, "94100099", dir.path() / "series", TPlaceholders{}));
      QElapsedTimer t;
      t.start();
      while (!shown && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QObject::disconnect(c);
      return Ms(Clock::now() - t0);
    });
    Report("one logger's whole series (70 080) to a painted graph", painted, 500, "ms");
  }

  // A site of five loggers over each other: from the window opened to the graph painted,
  // then a zoom step's replot.
  {
    TArchive a = TArchive::Open(fleet.string());
    TLoggerSettings site;
    site.site = "Bench site";
    std::vector<TLogger> loggers;
    for (int l = 0; l < 5; ++l) {
      a.SetLogger(std::to_string(94100000 + 40 * l), site);
      loggers.push_back(*a.Logger(std::to_string(94100000 + 40 * l)));
    }
    double zoom = 1e18;
    const double painted = Best([&] {
      const auto t0 = Clock::now();
      viewer::CompareWindow window(fleet.string(), loggers);
      window.resize(1280, 720);
      bool shown = false, replotted = false;
      QObject::connect(&window, &viewer::CompareWindow::seriesShown, [&] { shown = true; });
      QObject::connect(window.Graph(), &QCustomPlot::afterReplot, [&] { replotted = shown; });
      window.show();
      QElapsedTimer t;
      t.start();
      while (!replotted && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const double ms = Ms(Clock::now() - t0);
      // Zoom steps into the middle of the two years, each replotted at once.
      viewer::CompareGraph* g = window.Graph();
      double worst = 0;
      for (int step = 0; step < 8; ++step) {
        const QCPRange r = g->xAxis->range();
        const auto z0 = Clock::now();
        g->xAxis->setRange(r.center(), r.size() * 0.8, Qt::AlignCenter);
        g->replot(QCustomPlot::rpImmediateRefresh);
        worst = std::max(worst, Ms(Clock::now() - z0));
      }
      zoom = std::min(zoom, worst);
      return ms;
    });
    Report("a site of 5 loggers x 2 years compared, to a painted graph", painted, 500, "ms");
    Report("the slowest of 8 zoom steps of that comparison, replotted", zoom, 16, "ms");
  }
  return failures == 0 ? 0 : 1;
}
