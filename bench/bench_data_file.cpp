// SPDX-License-Identifier: GPL-3.0-or-later
// The data-file writer: format and write the 524 287 lines of a full logger memory.
// Target: at least 1.5 million lines per second on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "store/data_line.h"
#include "store/dmd.h"

namespace {

constexpr int kFullMemory = 524287;

quern::TMereni Sample(int i) {
  quern::TMereni m;
  m.idx = i;
  m.year = 2024;
  m.month = 5;
  m.day = 17;
  m.hh = static_cast<std::uint8_t>(i % 24);
  m.mm = static_cast<std::uint8_t>(i % 4 * 15);
  m.gtm = 4;
  m.dateTime = quern::EncodeDateTime(2024, 5, 17, m.hh, m.mm, 0, 0) + i / 96;
  m.t1 = 25.0 + (i % 16) / 16.0;
  m.t2 = 24.75;
  m.t3 = -3.0625;
  m.hum = 1520 + i % 100;
  m.mvs = 202;
  return m;
}

// Formatting alone, into one reused buffer.
void BM_FormatLine(benchmark::State& state) {
  const quern::TMereni m = Sample(12345);
  const quern::TLineFormat format;
  std::string out;
  out.reserve(128);
  for (auto _ : state) {
    out.clear();
    quern::AppendDataLine(out, m, false, format);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatLine);

// PridejMereni for every record of a full memory, then SaveToCSV.
void BM_WriteFullMemory(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / ("quern_bench_data_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<quern::TMereni> records;
  records.reserve(kFullMemory);
  for (int i = 0; i < kFullMemory; ++i) records.push_back(Sample(i));
  quern::Tdmd dmd(dir, dir);
  dmd.SetSerial(94000001);
  for (auto _ : state) {
    dmd.EmptyKBM();
    for (const auto& m : records) dmd.PridejMereni(m);
    const auto file = dmd.SaveToCSV();
    state.PauseTiming();
    std::filesystem::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFullMemory);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteFullMemory)->Unit(benchmark::kMillisecond);

}  // namespace
