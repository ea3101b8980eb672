// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the reading loop costs while it waits for a logger: the first second starts the
// adapter, the next four are measured. The returned function is the session's
// StopRequested: it ends the session once the measurement is in `state`'s counters.
#include <sys/resource.h>

#include <chrono>
#include <functional>

#include <benchmark/benchmark.h>

namespace quern::bench {

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline std::function<bool()> MeasureWaiting(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  struct Span {
    Clock::time_point begin = Clock::now(), t0;
    double cpu0 = 0;
    bool measuring = false;
  };
  return [&state, span = Span{}]() mutable {
    const auto now = Clock::now();
    if (!span.measuring && now - span.begin > std::chrono::seconds(1)) {
      span.measuring = true;
      span.t0 = now;
      span.cpu0 = CpuSeconds();
    }
    if (span.measuring && now - span.t0 >= std::chrono::seconds(4)) {
      const double wall = std::chrono::duration<double>(now - span.t0).count();
      state.SetIterationTime(wall);
      state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - span.cpu0) / wall;
      return true;
    }
    return false;
  };
}

}  // namespace quern::bench
