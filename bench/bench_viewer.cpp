// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's speed, offscreen: a full logger memory (524 287 lines) from the click to
// graph and table painted, zoom and pan replots, jumps in the table, the sort by t1, the
// peak memory with it open, `quern --plot` against pandas + matplotlib, and a folder of
// 1 000 data files listed while the UI thread keeps ticking.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/datetime.h"
#include "model/format_datetime.h"
#include "bench/process_timing.h"
#include "viewer/file_list_model.h"
#include "viewer/log_graph.h"
#include "viewer/log_window.h"

extern char** environ;

namespace {
using quern::TDateTime;
using quern::bench::RunProcess;

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int failures = 0;

// The median and the slowest of a set of timings.
struct Spread {
  std::vector<double> ms;
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
  }
  double Slowest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};
void Report(const char* what, double value, double limit, const char* unit) {
  const bool ok = value <= limit;
  if (!ok) ++failures;
  std::printf("%-52s %10.1f %-3s (target <= %g) %s\n", what, value, unit, limit, ok ? "ok" : "MISSED");
}

// A KVR4 data file: one line a minute, as a full memory holds them.
void WriteFile(const std::filesystem::path& file, int lines, TDateTime start, int stepMinutes) {
  std::ofstream out(file, std::ios::binary);
  std::string buf;
  for (int i = 0; i < lines; ++i) {
    const TDateTime t = start + i * stepMinutes / 1440.0;
    const double day = std::sin(i * 2 * M_PI * stepMinutes / 1440.0);
    buf.clear();
    fmt::format_to(std::back_inserter(buf), "{};{};1;{:.4f};{:.4f};{:.4f};{};202;0;\r\n", i,
                   quern::FormatDateTime("yyyy.mm.dd hh:nn", t), 12 + 6 * day + (i % 7) * 0.1, 12 + 3 * day,
                   12 + day, 1500 + (i / 37) % 400);
    out << buf;
  }
}

template <class F>
bool WaitUntil(F done, int timeoutMs = 120000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

long PeakRssMb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using namespace quern;
  using namespace quern::viewer;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("quern_bench_viewer_{}", getpid());
  std::filesystem::create_directories(dir / "full");
  std::ofstream(dir / "quern.ini") << "";
  const std::filesystem::path full = dir / "full" / "data_94000017_full.csv";
  WriteFile(full, 524287, EncodeDate(2024, 1, 1), 1);

  {
    LogWindow window(AppContext{dir, dir / "quern.ini"});
    window.resize(1280, 860);
    window.show();
    bool shown = false;
    QObject::connect(&window, &LogWindow::dataShown, [&] { shown = true; });
    window.ShowPath(full);
    WaitUntil([&] { return shown && !window.Busy(); });

    // From the click to graph and table painted.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      window.Pages()->setCurrentIndex(0);
      shown = false;
      const auto t0 = Clock::now();
      window.FileListView()->clicked(window.FileList()->index(0, 0));
      WaitUntil([&] { return shown; });
      window.Graph()->repaint();
      window.Pages()->setCurrentIndex(1);
      window.Table()->viewport()->repaint();
      best = std::min(best, Ms(Clock::now() - t0));
    }
    Report("full memory: click to graph and table painted", best, 500, "ms");
    window.Pages()->setCurrentIndex(0);
    QCoreApplication::processEvents();

    // A shared machine preempts single replots now and then: the median is the figure,
    // the slowest is printed beside it.
    LogGraph* g = window.Graph();
    Spread zoom, pan;
    constexpr int kSteps = 20;
    for (int i = 0; i < kSteps; ++i) {
      g->xAxis->scaleRange(i < kSteps / 2 ? 0.8 : 1.25);
      auto t0 = Clock::now();
      g->replot(QCustomPlot::rpImmediateRefresh);
      zoom.ms.push_back(Ms(Clock::now() - t0));
      g->xAxis->moveRange(g->xAxis->range().size() * 0.1);
      t0 = Clock::now();
      g->replot(QCustomPlot::rpImmediateRefresh);
      pan.ms.push_back(Ms(Clock::now() - t0));
    }
    g->FitAll();
    Report("full memory: zoom replot (median of 20)", zoom.Median(), 16, "ms");
    std::printf("%-52s %10.1f ms\n", "  slowest zoom replot", zoom.Slowest());
    Report("full memory: pan replot (median of 20)", pan.Median(), 16, "ms");
    std::printf("%-52s %10.1f ms\n", "  slowest pan replot", pan.Slowest());

    window.Pages()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QTableView* table = window.Table();
    std::mt19937 rng(7);
    table->viewport()->repaint();  // the page's first paint is not a jump
    Spread jump;
    for (int i = 0; i < 20; ++i) {
      const int row = static_cast<int>(rng() % 524287);
      const auto t0 = Clock::now();
      table->scrollTo(table->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
      table->viewport()->repaint();
      jump.ms.push_back(Ms(Clock::now() - t0));
    }
    Report("full memory: jump in the table (median of 20)", jump.Median(), 16, "ms");
    std::printf("%-52s %10.1f ms\n", "  slowest jump", jump.Slowest());

    auto t0 = Clock::now();
    table->horizontalHeader()->sectionClicked(static_cast<int>(TRowColumn::t1));
    table->viewport()->repaint();
    Report("full memory: sort by t1 and paint", Ms(Clock::now() - t0), 300, "ms");
    Report("full memory: peak RSS with the file open", static_cast<double>(PeakRssMb()), 400, "MB");
  }

  // quern --plot against pandas + matplotlib, whole processes.
  {
    const std::string quern = std::string(QUERN_BIN_DIR) + "/quern";
    double plot = 1e9;
    for (int run = 0; run < 3; ++run)
      plot = std::min(plot, RunProcess({quern, "--home", dir.string(), "--plot", full.string(), "--out",
                                        (dir / "plot.png").string(), "--size", "1600x900"}));
    std::printf("%-52s %10.1f ms\n", "quern --plot, full memory to a 1600x900 PNG", plot);
    const std::string script = fmt::format(
        "import pandas as pd, matplotlib\n"
        "matplotlib.use('Agg')\n"
        "import matplotlib.pyplot as plt\n"
        "d = pd.read_csv('{}', sep=';', header=None, usecols=[1,3,4,5,6])\n"
        "t = pd.to_datetime(d[1], format='%Y.%m.%d %H:%M')\n"
        "fig, ax = plt.subplots(figsize=(16, 9), dpi=100)\n"
        "for c in (3, 4, 5): ax.plot(t, d[c], linewidth=0.8)\n"
        "ax.twinx().plot(t, d[6], color='maroon', linewidth=2)\n"
        "fig.savefig('{}')\n",
        full.string(), (dir / "pandas.png").string());
    double pandas = 1e9;
    for (int run = 0; run < 3; ++run) pandas = std::min(pandas, RunProcess({"/usr/bin/python3", "-c", script}));
    if (pandas < 0) {
      std::printf("%-52s %s\n", "pandas + matplotlib", "not run (python3 with pandas and matplotlib missing)");
    } else {
      std::printf("%-52s %10.1f ms\n", "pandas + matplotlib, the same file and series", pandas);
      if (plot < 0 || plot >= pandas) ++failures;
      std::printf("%-52s %s\n", "quern --plot faster", plot >= 0 && plot < pandas ? "ok" : "MISSED");
    }
  }

  // A folder of 1 000 files of 5 760 lines: the list complete, the UI thread ticking.
  {
    const std::filesystem::path folder = dir / "folder";
    std::filesystem::create_directories(folder);
    WriteFile(folder / "model.csv", 5760, EncodeDate(2024, 3, 1), 15);
    for (int i = 0; i < 1000; ++i)
      std::filesystem::copy_file(folder / "model.csv", folder / fmt::format("data_94{:06}_x.csv", i));
    std::filesystem::remove(folder / "model.csv");
    LogWindow window(AppContext{dir, dir / "quern.ini"});
    window.show();
    QCoreApplication::processEvents();
    QTimer tick;
    auto last = Clock::now();
    double gap = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      gap = std::max(gap, Ms(now - last));
      last = now;
    });
    bool listed = false;
    QObject::connect(&window, &LogWindow::taskEnded, [&] { listed = listed || window.FileList()->rowCount() > 0; });
    tick.start(10);
    last = Clock::now();
    const auto t0 = Clock::now();
    window.ShowPath(folder);
    WaitUntil([&] { return listed; });
    const double listMs = Ms(Clock::now() - t0);
    tick.stop();
    Report("folder of 1000 files: file list complete", listMs, 2000, "ms");
    Report("folder of 1000 files: longest UI gap (10 ms timer)", gap, 50, "ms");
    window.WaitForTask();
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
