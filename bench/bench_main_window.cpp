// SPDX-License-Identifier: GPL-3.0-or-later
// The main window during a download and while it waits for a logger. Targets: the
// download in the window at most 1.05 x the modelled wire time (as quern-cli); the UI
// thread never blocked more than 50 ms (the longest gap of a 10 ms timer); at least 10
// repaints a second of the progress bar; waiting for a logger at most 3 % of one core. The
// UI thread's longest gap is also measured while the downloaded file goes into the archive.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "sim/virtual_adapter.h"
// Qt after the simulator's headers (its "slots" member meets Qt's keyword).
#include <QApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include "ui/main_window.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_main_window";
  static char* argv[] = {name, nullptr};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: from the exit handlers, after Qt's own globals are gone, its input
  // devices crash the process on the way out.
  static QApplication& app = *std::make_unique<QApplication>(argc, argv).release();
  return app;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Home {
  Home() : path(std::filesystem::temp_directory_path() / ("quern_bench_window_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Home() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::unique_ptr<ui::MainWindow> OpenWindow(const Home& home, const std::string& scenario, bool wire) {
  App();
  viewer::AppContext ctx{home.path, home.path / "quern.ini"};
  LinkChoice choice;
  choice.simulate = true;
  choice.scenario = scenario;
  choice.wireTiming = wire;
  auto w = std::make_unique<ui::MainWindow>(ctx, choice);
  w->Ask = [](const QString&, const QString&) { return false; };
  w->ShowData = [](const std::filesystem::path&) {};
  w->resize(1000, 760);
  w->show();
  return w;
}

// The orderly close, waited for.
void Close(ui::MainWindow& w) {
  w.close();
  QEventLoop closing;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (w.ShutDown()) closing.quit();
  });
  poll.start(10);
  closing.exec();
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_WindowDownload(benchmark::State& state, const std::string& scenario, bool wire) {
  for (auto _ : state) {
    Home home;
    auto w = OpenWindow(home, scenario, wire);
    PaintCounter counter;
    w->ProgressBar()->installEventFilter(&counter);
    QTimer tick;
    tick.setInterval(10);
    auto last = Clock::now();
    Clock::duration longest{0}, longestImport{0};
    Clock::time_point start{}, end{};
    std::chrono::nanoseconds wire0{0}, wire1{0};
    int paints0 = 0, paints1 = 0;
    QEventLoop loop;
    // The read as quern-cli times it: from tStartReadData to tReadOK.
    w->Observe = [&](const TBar& bar) {
      if (bar.typ != tLog) return;
      if (bar.devState == tStartReadData) {
        start = last = Clock::now();
        paints0 = counter.paints;
        if (auto* sim = w->Links().Simulated()) wire0 = sim->WireTime();
      } else if (bar.devState == tReadOK && start != Clock::time_point{}) {
        end = Clock::now();
        paints1 = counter.paints;
        if (auto* sim = w->Links().Simulated()) wire1 = sim->WireTime();
      }
    };
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      if (start != Clock::time_point{} && end == Clock::time_point{}) longest = std::max(longest, now - last);
      // After the download its data file goes into the archive on the importer's thread.
      const bool importing = w->Archiver() && !w->Archiver()->Idle();
      if (end != Clock::time_point{} && importing) longestImport = std::max(longestImport, now - last);
      last = now;
      if (w->Downloads() >= 1 && !importing) loop.quit();
    });
    tick.start();
    QTimer::singleShot(std::chrono::minutes(20), &loop, &QEventLoop::quit);
    loop.exec();
    if (end == Clock::time_point{}) state.SkipWithError("the download did not end");
    const double took = Seconds(end - start);
    state.SetIterationTime(took);
    state.counters["took_s"] = took;
    state.counters["longest_ui_gap_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["longest_ui_gap_archiving_ms"] = std::chrono::duration<double, std::milli>(longestImport).count();
    state.counters["repaints_per_s"] = took > 0 ? (paints1 - paints0) / took : 0;
    if (wire) {
      const double w_s = Seconds(wire1 - wire0);
      state.counters["wire_s"] = w_s;
      state.counters["took_per_wire"] = w_s > 0 ? took / w_s : 0;
    }
    Close(*w);
  }
}
BENCHMARK_CAPTURE(BM_WindowDownload, kvr4_wire, std::string("kvr4"), true)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowDownload, full, std::string("full"), false)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_WindowDownload, full_wire, std::string("full"), true)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_WindowWaitsForALogger(benchmark::State& state) {
  for (auto _ : state) {
    Home home;
    auto w = OpenWindow(home, "empty", false);
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = Seconds(Clock::now() - t0);
    state.SetIterationTime(wall);
    state.counters["core_share_pct"] = 100.0 * (CpuSeconds() - cpu0) / wall;
    Close(*w);
  }
}
BENCHMARK(BM_WindowWaitsForALogger)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quern
