// SPDX-License-Identifier: GPL-3.0-or-later
// `quern --view FILE` measured from outside as a user waits: from the process start to the
// graph painted, and the peak memory, for a full logger memory (524 287 lines) and for
// 2 M lines. The memory the file costs is the peak minus that of the viewer on an empty
// folder. QUERN_EXIT_WHEN_SHOWN makes the viewer end as soon as the graph is painted.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/process_timing.h"
#include "model/datetime.h"
#include "model/format_datetime.h"

namespace {

int failures = 0;

void Report(const std::string& what, double value, double limit, const char* unit) {
  const bool ok = value <= limit;
  if (!ok) ++failures;
  std::printf("%-58s %10.1f %-3s (target <= %g) %s\n", what.c_str(), value, unit, limit, ok ? "ok" : "MISSED");
}

// A KVR4 data file as a download writes it: one line a minute.
std::uintmax_t WriteFile(const std::filesystem::path& file, int lines) {
  std::ofstream out(file, std::ios::binary);
  std::string buf;
  const quern::TDateTime start = quern::EncodeDate(2024, 1, 1);
  for (int i = 0; i < lines; ++i) {
    const quern::TDateTime t = start + i / 1440.0;
    const double day = std::sin(i * 2 * M_PI / 1440.0);
    buf.clear();
    fmt::format_to(std::back_inserter(buf), "{};{};1;{:.4f};{:.4f};{:.4f};{};202;0;\r\n", i,
                   quern::FormatDateTime("yyyy.mm.dd hh:nn", t), 12 + 6 * day + (i % 7) * 0.1, 12 + 3 * day,
                   12 + day, 1500 + (i / 37) % 400);
    out << buf;
  }
  out.close();
  return std::filesystem::file_size(file);
}

using Run = quern::bench::ProcessRun;

// One `quern --view PATH` to the graph painted: wall time and peak resident memory.
Run View(const std::filesystem::path& home, const std::filesystem::path& path) {
  return quern::bench::MeasureProcess(
      {std::string(QUERN_BIN_DIR) + "/quern", "--home", home.string(), "--view", path.string()},
      {"QT_QPA_PLATFORM=offscreen", "QUERN_EXIT_WHEN_SHOWN=1"});
}

// The best of three runs (a shared machine preempts now and then); the memory of that run.
Run Best(const std::filesystem::path& home, const std::filesystem::path& path) {
  Run best;
  for (int i = 0; i < 3; ++i) {
    const Run r = View(home, path);
    if (r.ms >= 0 && (best.ms < 0 || r.ms < best.ms)) best = r;
  }
  return best;
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("quern_bench_start_{}", getpid());
  std::filesystem::create_directories(dir / "empty");
  std::ofstream(dir / "quern.ini") << "";
  const Run empty = Best(dir, dir / "empty");
  if (empty.ms < 0) {
    std::printf("quern --view on an empty folder failed\n");
    return 1;
  }
  std::printf("%-58s %10.1f ms, %.1f MB\n", "quern --view on an empty folder (the base)", empty.ms, empty.peakMb);
  struct Case {
    int lines;
    double limitMs;
  };
  for (const Case c : {Case{524287, 500}, Case{2000000, 1000}}) {
    std::filesystem::create_directories(dir / std::to_string(c.lines));
    const auto file = dir / std::to_string(c.lines) / "data_94000017_x.csv";
    const double fileMb = WriteFile(file, c.lines) / 1048576.0;
    const Run r = Best(dir, file);
    if (r.ms < 0) {
      std::printf("quern --view %d lines failed\n", c.lines);
      ++failures;
      continue;
    }
    Report(fmt::format("{} lines: process start to graph painted", c.lines), r.ms, c.limitMs, "ms");
    std::printf("%-58s %10.1f MB (file %.1f MB)\n", "  peak memory of the process", r.peakMb, fileMb);
    Report(fmt::format("{} lines: memory for the file / its size", c.lines), (r.peakMb - empty.peakMb) / fileMb, 2.5,
           "x");
  }
  std::filesystem::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
