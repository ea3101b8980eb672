// Downloads through the in-process simulator, by the session quern-cli download runs.
// Targets: a full memory (scenario `full`) decoded, committed and written in at most 3 s
// of one core and 150 MB peak RSS; waiting for a logger (`empty`) at most 2 % of a core;
// with wire timing (`kvr4`), the read at most 1.05 x the modelled wire time.
//
// Each case runs once (a download is seconds long); the figures are counters:
// wall_s, cpu_s (user + system of the whole process), peak_rss_MB, lines, core_share.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"
#include "store/dmd.h"
#include "store/text_lines.h"

namespace {

using Clock = std::chrono::steady_clock;
using quern::TBar;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return tv(u.ru_utime) + tv(u.ru_stime);
}

double PeakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::size_t CountLines(const std::filesystem::path& file) {
  const std::string bytes = quern::ReadFileBytes(file).value_or("");
  std::size_t n = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) ++n;
  if (!bytes.empty() && !bytes.ends_with("\r\n")) ++n;
  return n;
}

// A home folder of its own, removed afterwards.
struct TempHome {
  TempHome() : path(std::filesystem::temp_directory_path() / ("quern_bench_download_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempHome() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// One run of the reading loop over a scenario, as quern-cli download sets it up.
struct Run {
  Run(const TempHome& home, const std::string& scenario, bool wireTiming)
      : api(std::make_shared<quern::sim::SimD2xx>(
            quern::sim::MakeAdapter(*quern::sim::FindScenario(scenario), wireTiming))),
        dmd(std::make_unique<quern::Tdmd>(home.path)) {
    quern::TThrSettings settings;
    settings.SaveFolder = home.path.string();
    dmd->SetSaveFolder(settings.SaveFolder);
    session = std::make_unique<quern::TDownloadSession>(
        *dmd, home.path, std::make_unique<quern::TD2X>(api, home.path), settings);
    session->OnSaved = [this](const std::filesystem::path& p) { lines += CountLines(p); };
  }

  std::shared_ptr<quern::sim::SimD2xx> api;
  std::unique_ptr<quern::Tdmd> dmd;
  std::unique_ptr<quern::TDownloadSession> session;
  std::size_t lines = 0;
};

// The full memory: 524 287 records read, decoded, committed and written.
void BM_DownloadFull(benchmark::State& state) {
  for (auto _ : state) {
    TempHome home;
    Run run(home, "full", false);
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const int result = run.session->Run(1);
    const double wall = Seconds(Clock::now() - t0);
    const double cpu = CpuSeconds() - cpu0;
    if (result != quern::kSessionOk || run.lines == 0) state.SkipWithError("the download failed");
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["peak_rss_MB"] = PeakRssMb();
    state.counters["lines"] = static_cast<double>(run.lines);
    state.counters["lines_per_s"] = static_cast<double>(run.lines) / wall;
  }
}
BENCHMARK(BM_DownloadFull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// An adapter without a logger: the CPU the reading loop spends waiting, over ~3 s.
void BM_WaitForLogger(benchmark::State& state) {
  constexpr auto kWindow = std::chrono::seconds(3);
  for (auto _ : state) {
    TempHome home;
    Run run(home, "empty", false);
    std::atomic<bool> stop{false};
    run.session->StopRequested = [&] { return stop.load(); };
    std::thread loop([&] { run.session->Run(1); });
    // The first second starts the adapter; the share is taken over the wait that follows.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = Seconds(Clock::now() - t0);
    stop = true;
    run.session->Thread().Terminate();
    loop.join();
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["core_share_pct"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_WaitForLogger)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Scenario `kvr4` paced as the line would: the read against its modelled wire time.
void BM_WireTiming(benchmark::State& state) {
  for (auto _ : state) {
    TempHome home;
    Run run(home, "kvr4", true);
    auto wire0 = std::chrono::nanoseconds(0), wire = wire0;
    auto t0 = Clock::now(), t1 = t0;
    run.session->OnBar = [&](const TBar& bar) {
      if (bar.typ != quern::tLog) return;
      if (bar.devState == quern::tStartReadData) {
        t0 = Clock::now();
        wire0 = run.api->Adapter().WireTime();
      } else if (bar.devState == quern::tReadOK) {
        t1 = Clock::now();
        wire = run.api->Adapter().WireTime();
      }
    };
    const int result = run.session->Run(1);
    if (result != quern::kSessionOk || run.lines == 0) state.SkipWithError("the download failed");
    const double w = Seconds(wire - wire0);
    const double took = Seconds(t1 - t0);
    state.counters["wire_s"] = w;
    state.counters["took_s"] = took;
    state.counters["ratio"] = w > 0 ? took / w : 0;
    state.counters["wire_total_s"] = Seconds(wire);
    state.counters["lines"] = static_cast<double>(run.lines);
  }
}
BENCHMARK(BM_WireTiming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
