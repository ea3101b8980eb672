// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clocks the simulator runs on. The real ones by default; tests give their own to
// run a logger clock or the line pacing without waiting.
#include <chrono>

namespace quern::sim {

class SimClock {
 public:
  virtual ~SimClock() = default;
  // UTC wall time: the simulated loggers' clocks run from it.
  virtual std::chrono::system_clock::time_point Wall() const { return std::chrono::system_clock::now(); }
  // Monotonic time: line pacing and measurement durations.
  virtual std::chrono::steady_clock::time_point Steady() const { return std::chrono::steady_clock::now(); }
};

}  // namespace quern::sim
