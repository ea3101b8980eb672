// A download over the D2XX link through libquern-ftd2xx.so and the real libftdi1, down to
// the emulated FT232R with the line paced at 500 000 baud. Target: the memory read takes at
// most 1.05 x the modelled wire time (printed beside it, measured as quern-cli
// download --wire-timing does: from the start of the read to its end).
//
// The emulator stands in for libusb-1.0.so.0: it is loaded first and globally, so that
// libftdi1 binds to it. QUERN_BENCH_SCENARIO picks the scenario (default kvr4, about 3 s of
// line time; "full" is about 250 s).
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "engine/download_session.h"
#include "link/make_link.h"
#include "store/dmd.h"

namespace quern {
namespace {

using Clock = std::chrono::steady_clock;
using WireFn = long long (*)();

void BM_DownloadThroughTheEmulatedFt232r(benchmark::State& state) {
  const char* chosen = std::getenv("QUERN_BENCH_SCENARIO");
  const std::string scenario = chosen && *chosen ? chosen : "kvr4";
  setenv("QUERN_FT232R_SCENARIO", scenario.c_str(), 1);
  setenv("QUERN_FT232R_PACED", "1", 1);
  const std::string bin = QUERN_BIN_DIR;
  void* usb = dlopen((bin + "/ft232r/libusb-1.0.so.0").c_str(), RTLD_NOW | RTLD_GLOBAL);
  const auto wire = usb ? reinterpret_cast<WireFn>(dlsym(usb, "quern_ft232r_wire_ns")) : nullptr;
  if (!wire) {
    state.SkipWithError("the FT232R emulator is not built");
    return;
  }
  const auto home = std::filesystem::temp_directory_path() / ("quern_bench_ft232r_" + std::to_string(::getpid()));
  for (auto _ : state) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    TLinkSettings ls;
    ls.d2xxLibrary = bin + "/libquern-ftd2xx.so";
    ls.programFolder = home;
    TThrSettings settings;
    settings.SaveFolder = home.string();
    Tdmd dmd(home, home);
    dmd.SetSaveFolder(home.string());
    TDownloadSession session(dmd, home, MakeLink(-1, ls), settings);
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
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_DownloadThroughTheEmulatedFt232r)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quern
