// SPDX-License-Identifier: GPL-3.0-or-later
// The D2XX link through libquern-ftd2xx.so and the real libftdi1, down to the emulated
// FT232R with the line paced at 500 000 baud, every control request costing a 1 ms USB
// frame and every transfer completing on a frame boundary. Targets: the memory read
// takes at most 1.05 x the modelled wire time, for the kvr4 memory (about 3 s of line
// time) and a full one (about 250 s), measured as quern-cli download --wire-timing does
// (from the start of the read to its end); waiting for a logger costs at most 2 % of a
// core.
//
// The emulator stands in for libusb-1.0.so.0: it is loaded first and globally, so that
// libftdi1 binds to it; each benchmark plugs in a fresh adapter of its scenario.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/waiting.h"
#include "engine/download_session.h"
#include "link/make_link.h"
#include "store/dmd.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;
using WireFn = long long (*)();

using PlugFn = int (*)(const char*);

// The emulator's functions, loaded once.
struct Emulator {
  WireFn wire = nullptr;
  PlugFn plug = nullptr;
};
const Emulator& TheEmulator() {
  static const Emulator emulator = [] {
    setenv("QUERN_FT232R_PACED", "1", 1);
    Emulator e;
    void* usb = dlopen((std::string(QUERN_BIN_DIR) + "/ft232r/libusb-1.0.so.0").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!usb) return e;
    e.wire = reinterpret_cast<WireFn>(dlsym(usb, "quern_ft232r_wire_ns"));
    e.plug = reinterpret_cast<PlugFn>(dlsym(usb, "quern_ft232r_plug"));
    return e;
  }();
  return emulator;
}

// Plugs in an adapter of the scenario; false (and the benchmark skipped) when it cannot.
bool Plug(benchmark::State& state, const char* scenario) {
  const Emulator& e = TheEmulator();
  if (!e.wire || !e.plug || e.plug(scenario) != 0) {
    state.SkipWithError("the FT232R emulator is not built");
    return false;
  }
  state.SetLabel(scenario);
  return true;
}

struct Home {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quern_bench_ft232r_" + std::to_string(::getpid()));
  Home() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Home() { std::filesystem::remove_all(path); }
};

std::unique_ptr<TVirt> Link(const Home& home) {
  TLinkSettings ls;
  ls.d2xxLibrary = std::string(QUERN_BIN_DIR) + "/libquern-ftd2xx.so";
  ls.programFolder = home.path;
  return MakeLink(-1, ls);
}

void BM_DownloadThroughTheEmulatedFt232r(benchmark::State& state, const char* scenario) {
  if (!Plug(state, scenario)) return;
  const WireFn wire = TheEmulator().wire;
  for (auto _ : state) {
    Home home;
    TThrSettings settings;
    settings.SaveFolder = home.path.string();
    Tdmd dmd(home.path, home.path);
    dmd.SetSaveFolder(home.path.string());
    TDownloadSession session(dmd, home.path, Link(home), settings);
    Clock::time_point t0, t1;
    long long w0 = 0, w1 = 0;
    session.OnBar = [&](const TBar& bar) {
      if (bar.typ != tLog) return;
      if (bar.devState == tStartReadData) {
        t0 = Clock::now();
        w0 = wire();
      } else if (bar.devState == tReadOK) {
        t1 = Clock::now();
        w1 = wire();
      }
    };
    if (session.Run(1) != kSessionOk || w1 == 0) {
      state.SkipWithError("the download failed");
      break;
    }
    const double took = std::chrono::duration<double>(t1 - t0).count();
    const double wireSeconds = static_cast<double>(w1 - w0) / 1e9;
    state.SetIterationTime(took);
    state.counters["wire_s"] = wireSeconds;
    state.counters["took_s"] = took;
    state.counters["took_per_wire"] = took / wireSeconds;
    state.counters["records"] = static_cast<double>(dmd.TsDataCount());
  }
}
BENCHMARK_CAPTURE(BM_DownloadThroughTheEmulatedFt232r, kvr4, "kvr4")
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DownloadThroughTheEmulatedFt232r, full, "full")
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The reading loop on the adapter without a logger.
void BM_WaitForALoggerThroughTheEmulatedFt232r(benchmark::State& state) {
  if (!Plug(state, "empty")) return;
  for (auto _ : state) {
    Home home;
    TThrSettings settings;
    settings.SaveFolder = home.path.string();
    Tdmd dmd(home.path, home.path);
    TDownloadSession session(dmd, home.path, Link(home), settings);
    session.StopRequested = bench::MeasureWaiting(state);
    session.Run(0);
  }
}
BENCHMARK(BM_WaitForALoggerThroughTheEmulatedFt232r)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quern
