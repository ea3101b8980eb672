// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of copying measurements by value into a list, as downloads, queues and tables do.
// Counters: sizeof of the record, heap bytes one copy adds beyond its own slot, and the
// total bytes one list element costs.

#include <malloc.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "model/mereni.h"

namespace {

using quern::TMereni;

// A measurement as a download produces it: logger context and record texts, no NB-IoT or
// EEPROM texts.
TMereni DownloadedMeasurement() {
    TMereni m;
    m.serial = "94001234";
    m.ctx.edit().Adapter = "1234";
    m.ctx.edit().striska = "1F";
    m.ctx.edit().DeviceName = "KVR4";
    m.ctx.edit().Modes = "Basic";
    m.Msg = "T1=25.0, T2=24.8, T3=24.5 hum=1520";
    m.Hollis = "5F019018C188";
    m.ReplyChunk = "E12345F019018C1882A";
    m.ctx.edit().TupoVersion.Poznamka = "release with the new moisture sensor driver";
    m.ctx.edit().TupoVersion.FirmwareFile = "/home/user/quern/fw/KVR.txt";
    m.t1 = 25.0;
    m.hum = 1520;
    m.mvs = 202;
    return m;
}

TMereni WithEeprom() {
    TMereni m = DownloadedMeasurement();
    m.Is97 = true;
    m.nb.edit().Full97 = "0201012401012412";
    m.nb.edit().St97s = "Active";
    m.nb.edit().eeprom97.kvr_status = "02";
    m.nb.edit().eeprom97.nb_qccid = "8942011234567890123";
    m.nb.edit().eeprom97.nb_operator = "23003";
    return m;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void CopyIntoList(benchmark::State& state, const TMereni& source) {
    constexpr std::size_t kCount = 4096;
    std::size_t perElement = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        std::vector<TMereni> list;
        list.reserve(kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            list.push_back(source);
        }
        benchmark::DoNotOptimize(list.data());
        perElement = (HeapInUse() - before) / kCount;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
    state.counters["sizeof"] = static_cast<double>(sizeof(TMereni));
    state.counters["heap_bytes_per_copy"] =
        static_cast<double>(perElement > sizeof(TMereni) ? perElement - sizeof(TMereni) : 0);
    state.counters["bytes_per_copy"] = static_cast<double>(perElement);
}

void BM_CopyDownloadedMeasurement(benchmark::State& state) { CopyIntoList(state, DownloadedMeasurement()); }
void BM_CopyEmptyMeasurement(benchmark::State& state) { CopyIntoList(state, TMereni{}); }
void BM_CopyNbIotMeasurement(benchmark::State& state) { CopyIntoList(state, WithEeprom()); }

BENCHMARK(BM_CopyDownloadedMeasurement);
BENCHMARK(BM_CopyEmptyMeasurement);
BENCHMARK(BM_CopyNbIotMeasurement);

}  // namespace
