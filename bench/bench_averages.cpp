// SPDX-License-Identifier: GPL-3.0-or-later
// Averages and dataset checks of a full logger memory (524 287 quarter-hourly
// measurements); both should take well under a second.
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/dataset_checks.h"
#include "calibration/averages.h"

namespace quern {
namespace {

std::vector<TMereni> FullMemory() {
  std::vector<TMereni> list(524287);
  const TDateTime start = EncodeDate(2010, 1, 1);
  for (std::size_t i = 0; i < list.size(); ++i) {
    TMereni& m = list[i];
    m.dateTime = start + static_cast<double>(i) * 15.0 / 1440.0;
    m.t1 = 10.0 + static_cast<double>(i % 97) * 0.125;
    m.t2 = m.t1 - 1.5;
    m.t3 = m.t1 - 3.0;
    m.hum = 1000 + static_cast<std::int32_t>(i % 1300);
    m.DeviceType = dQuern4;
    m.mvs = 202;
    m.fMode = 1;
    m.serial = "94000001";
  }
  return list;
}

void BM_Averages(benchmark::State& state) {
  const std::vector<TMereni> list = FullMemory();
  for (auto _ : state) benchmark::DoNotOptimize(ComputeAverages(list, 24));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_Averages)->Unit(benchmark::kMillisecond);

void BM_Validation(benchmark::State& state) {
  const std::vector<TMereni> list = FullMemory();
  for (auto _ : state) {
    TDatasetCheck check;
    check.DeviceType = dQuern4;
    check.WasBreak = true;
    benchmark::DoNotOptimize(check.DoAnalysis(&list, list.back().dateTime));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_Validation)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quern
