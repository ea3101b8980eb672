// SPDX-License-Identifier: GPL-3.0-or-later
// Whole downloads through the in-process simulator, the reading loop, the receiving side
// and the data store. Targets: the full memory (524 287 records) read, decoded, committed
// and written in at most 3 s with a peak RSS of at most 150 MB; waiting for a logger at
// most 2 % of one core; with wire timing, at most 1.05 x the modelled line time.
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "link/make_link.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"
#include "store/dmd.h"
#include "bench/waiting.h"
#include "tests/e2e/plug_d2xx.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;

using bench::CpuSeconds;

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

ReadSpan Download(const char* scenario, bool wireTiming, std::size_t& lines, bool eMode = false) {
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
  settings.EMode = eMode;
  Tdmd dmd(home.path, home.path);
  dmd.SetSaveFolder(home.path.string());
  TDownloadSession session(dmd, home.path, std::make_unique<TD2X>(plug, home.path), settings);
  lines = 0;
  session.OnSaved = [&](const quern::TWrittenFile& f) {
    if (f.kind == "data") lines = static_cast<std::size_t>(dmd.TsDataCount());
  };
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

// The same memory read one decoded record per exchange ("E", the slow fallback). The
// peak RSS is the process's: run it alone (--benchmark_filter=BM_DownloadFullMemoryEMode)
// to compare it with the "D" read's.
void BM_DownloadFullMemoryEMode(benchmark::State& state) {
  std::size_t lines = 0;
  for (auto _ : state) {
    const ReadSpan span = Download("full", false, lines, true);
    state.SetIterationTime(span.Seconds());
    state.counters["cpu_s"] = span.cpuEnd - span.cpuStart;
  }
  state.counters["records"] = static_cast<double>(lines);
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_DownloadFullMemoryEMode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
    session.StopRequested = bench::MeasureWaiting(state);
    session.Run(0);
  }
}
BENCHMARK(BM_WaitForALogger)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quern

// The same targets measured over the whole session (start of the loop to the end of the
// pass), as first written for this file.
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

// Streamed as quern-cli counts them, so the file is not held a second time in the peak.
std::size_t CountLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 1 << 16> chunk;
  std::size_t n = 0;
  char before = 0, last = 0;
  bool any = false;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      before = last;
      last = chunk[static_cast<std::size_t>(i)];
      if (before == '\r' && last == '\n') ++n;
    }
    any = true;
  }
  if (any && !(before == '\r' && last == '\n')) ++n;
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
    session->OnSaved = [this](const quern::TWrittenFile& f) {
      if (f.kind == "data") lines += CountLines(f.path);
    };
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

// The same over the serial link on the simulator's pseudo-terminal face (as
// `simulate --pty --wire-timing` serves it): the read against the wire time of the
// adapter behind the pty. Target: within 1.05 x, as in process.
void BM_WireTimingOverThePty(benchmark::State& state) {
  for (auto _ : state) {
    TempHome home;
    quern::sim::PtyServer server(quern::sim::MakeAdapter(*quern::sim::FindScenario("kvr4"), true));
    std::string error;
    if (!server.Open(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Serve(stop, error); });
    quern::TLinkSettings ls;
    ls.programFolder = home.path;
    quern::TThrSettings settings;
    settings.SaveFolder = home.path.string();
    quern::Tdmd dmd(home.path);
    dmd.SetSaveFolder(settings.SaveFolder);
    quern::TDownloadSession session(dmd, home.path, quern::MakeSerialLink(server.Path(), ls), settings);
    auto wire0 = std::chrono::nanoseconds(0), wire = wire0;
    auto t0 = Clock::now(), t1 = t0;
    session.OnBar = [&](const TBar& bar) {
      if (bar.typ != quern::tLog) return;
      if (bar.devState == quern::tStartReadData) {
        t0 = Clock::now();
        wire0 = server.Adapter().WireTime();
      } else if (bar.devState == quern::tReadOK) {
        t1 = Clock::now();
        wire = server.Adapter().WireTime();
      }
    };
    const int result = session.Run(1);
    stop = true;
    serving.join();
    if (result != quern::kSessionOk) state.SkipWithError("the download failed");
    const double w = Seconds(wire - wire0);
    const double took = Seconds(t1 - t0);
    state.counters["wire_s"] = w;
    state.counters["took_s"] = took;
    state.counters["ratio"] = w > 0 ? took / w : 0;
  }
}
BENCHMARK(BM_WireTimingOverThePty)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
