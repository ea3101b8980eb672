// Whole downloads through the in-process simulator, the reading loop, the receiving side
// and the data store. Targets: the full memory (524 287 records) read, decoded, committed
// and written in at most 3 s with a peak RSS of at most 150 MB; waiting for a logger at
// most 2 % of one core; with wire timing, at most 1.05 x the modelled line time.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "sim/scenario.h"
#include "tests/e2e/plug_d2xx.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct TempFolder {
  TempFolder() : path(std::filesystem::temp_directory_path() / ("quern_bench_download_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// The memory read of one download, timed on the device thread: from the bookmark read
// that starts it to the bookmark set after the data file was written.
struct ReadSpan {
  Clock::time_point start, end;
  std::chrono::nanoseconds wireStart{0}, wireEnd{0};
  double cpuStart = 0, cpuEnd = 0;
  double Seconds() const { return std::chrono::duration<double>(end - start).count(); }
  double WireSeconds() const { return std::chrono::duration<double>(wireEnd - wireStart).count(); }
};

ReadSpan Download(const char* scenario, bool wireTiming, std::size_t& lines) {
  TempFolder home;
  auto sim = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*sim::FindScenario(scenario), wireTiming));
  auto plug = std::make_shared<test::PlugD2xx>(sim);
  ReadSpan span;
  plug->OnCommand = [&](const std::string& cmd) {
    if (cmd == "B") {
      span.start = Clock::now();
      span.wireStart = sim->Adapter().WireTime();
      span.cpuStart = CpuSeconds();
    } else if (cmd.starts_with("B=$")) {
      span.end = Clock::now();
      span.wireEnd = sim->Adapter().WireTime();
      span.cpuEnd = CpuSeconds();
    }
  };
  TThrSettings settings;
  settings.SaveFolder = home.path.string();
  Tdmd dmd(home.path, home.path);
  dmd.SetSaveFolder(home.path.string());
  TDownloadSession session(dmd, home.path, std::make_unique<TD2X>(plug, home.path), settings);
  lines = 0;
  session.OnSaved = [&](const std::filesystem::path&) { lines = static_cast<std::size_t>(dmd.TsDataCount()); };
  session.Run(1);
  return span;
}

void BM_DownloadFullMemory(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const ReadSpan span = Download("full", false, lines);
    state.SetIterationTime(span.Seconds());
    state.counters["cpu_s"] = span.cpuEnd - span.cpuStart;
  }
  state.counters["records"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_DownloadFullMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DownloadAtWireSpeed(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const ReadSpan span = Download("kvr4", true, lines);
    state.SetIterationTime(span.Seconds());
    state.counters["wire_s"] = span.WireSeconds();
    state.counters["took_s"] = span.Seconds();
    state.counters["took_per_wire"] = span.Seconds() / span.WireSeconds();
  }
  state.counters["records"] = static_cast<double>(lines);
}
BENCHMARK(BM_DownloadAtWireSpeed)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The reading loop on an adapter without a logger for a few seconds.
void BM_WaitForALogger(benchmark::State& state) {
  for (auto _ : state) {
    TempFolder home;
    TThrSettings settings;
    settings.SaveFolder = home.path.string();
    Tdmd dmd(home.path, home.path);
    TDownloadSession session(dmd, home.path, std::make_unique<TD2X>(sim::MakeSimulatedD2xx("empty"), home.path),
                             settings);
    // The first second starts the adapter; the waiting after it is measured.
    const auto begin = Clock::now();
    double cpu0 = 0;
    Clock::time_point t0;
    bool measuring = false;
    session.StopRequested = [&] {
      const auto now = Clock::now();
      if (!measuring && now - begin > std::chrono::seconds(1)) {
        measuring = true;
        t0 = now;
        cpu0 = CpuSeconds();
      }
      if (measuring && now - t0 >= std::chrono::seconds(4)) {
        const double wall = std::chrono::duration<double>(now - t0).count();
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
        return true;
      }
      return false;
    };
    session.Run(0);
  }
}
BENCHMARK(BM_WaitForALogger)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quern
