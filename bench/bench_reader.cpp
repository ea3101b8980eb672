// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's reader of data files and the conversion of a file: the 524 287 lines of a
// full logger memory. Target: at least 1.5 million lines per second on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/data_file_reader.h"
#include "analysis/viewer_line.h"
#include "store/dmd.h"

namespace {

constexpr int kFullMemory = 524287;

std::string Line(int i) {
  char buf[96];
  const int minutes = (i % 96) * 15;
  std::snprintf(buf, sizeof buf, "%d;2024.%02d.%02d %02d:%02d;4;2%d.0625;24.75;-3.5;%d;202;0;", i, 1 + i / 96 / 28 % 12,
                1 + i / 96 % 28, minutes / 60, minutes % 60, i % 10, 1500 + i % 300);
  return buf;
}

struct FullFile {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quern_bench_reader_" + std::to_string(::getpid()));
  std::filesystem::path file = dir / "data_94000017_bench.csv";
  FullFile() {
    std::filesystem::create_directories(dir);
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < kFullMemory; ++i) out << Line(i) << "\r\n";
  }
  ~FullFile() { std::filesystem::remove_all(dir); }
};

const FullFile& File() {
  static const FullFile f;
  return f;
}

void BM_ParseViewerLine(benchmark::State& state) {
  const std::string line = Line(12345);
  quern::TMereni m;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quern::ParseViewerLine(line, quern::DefaultFormatSettings(), m));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseViewerLine);

// The whole file read into the measurement table, as a click in the file list does.
void BM_ReadFullFile(benchmark::State& state) {
  const FullFile& f = File();
  quern::Tdmd dmd(f.dir);
  quern::TLoadOptions o;
  o.fillTable = state.range(0) != 0;
  for (auto _ : state) {
    const quern::TLoadResult r = quern::LoadDataFile(f.file, dmd, o);
    benchmark::DoNotOptimize(r.read);
  }
  state.SetItemsProcessed(state.iterations() * kFullMemory);
}
BENCHMARK(BM_ReadFullFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Read and write the converted copy.
void BM_ConvertFullFile(benchmark::State& state) {
  const FullFile& f = File();
  quern::Tdmd dmd(f.dir);
  quern::TLoadOptions o;
  o.convert = true;
  o.fillTable = false;
  for (auto _ : state) {
    const quern::TLoadResult r = quern::LoadDataFile(f.file, dmd, o);
    benchmark::DoNotOptimize(r.convertedLines);
  }
  state.SetItemsProcessed(state.iterations() * kFullMemory);
}
BENCHMARK(BM_ConvertFullFile)->Unit(benchmark::kMillisecond);

}  // namespace
