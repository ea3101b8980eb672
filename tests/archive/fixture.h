// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small data files of a logger for the archive tests: lines in the data-file format at a
// 15-minute interval, values from the line number, so two files agree where they overlap.
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "archive/archive.h"
#include "archive/import_paths.h"
#include "tests/archive/backends.h"

namespace quern::test {

inline constexpr std::int64_t kStart = 1709251200;  // 2024-03-01 00:00:00 UTC

// Line i of the series: time kStart + 15 min x i.
struct LineValues {
  double t1, t2, t3;
  int hum;
};
inline LineValues ValuesOf(int i) { return {8.5 + (i % 7) * 0.0625, 12.125, 12.4375 - (i % 3) * 0.5, 1500 + i % 50}; }

inline std::string DataLine(int i, const LineValues& v, int step = 900) {
  const std::int64_t t = kStart + std::int64_t{i} * step;
  const std::int64_t days = t / 86400, secs = t % 86400;
  // Civil date from days since 1970 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2);
  return fmt::format("{};{:04}.{:02}.{:02} {:02}:{:02};4;{};{};{};{};202;0;", i, y, m, d, secs / 3600, secs / 60 % 60,
                     v.t1, v.t2, v.t3, v.hum);
}

// Writes lines first..last (inclusive) as data_<serial>_<tag>.csv; change may alter a line.
inline std::filesystem::path WriteDataFile(const std::filesystem::path& folder, const std::string& serial,
                                           const std::string& tag, int first, int last,
                                           const std::function<void(int, LineValues&)>& change = {}) {
  const std::filesystem::path file = folder / ("data_" + serial + "_" + tag + ".csv");
  std::ofstream out(file, std::ios::binary);
  for (int i = first; i <= last; ++i) {
    LineValues v = ValuesOf(i);
    if (change) change(i, v);
    out << DataLine(i, v) << "\r\n";
  }
  return file;
}

}  // namespace quern::test
