// SPDX-License-Identifier: GPL-3.0-or-later
// Adapter link: logger command round trips over a scripted port, and the CPU cost of
// waiting for replies that never come (target: at most 2 % of one core).
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "link/packet_text.h"
#include "link/scripted_port.h"
#include "link/vcp.h"
#include "link/virt.h"

namespace quern {
namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One logger command per iteration: presence check, platform touch, command, reply.
void BM_LoggerRoundTrip(benchmark::State& state) {
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort* p = port.get();
  TVirt link(std::move(port));
  link.StartCommunication();
  const std::string order = LoggerCommandPacket("D");
  const std::vector<std::uint8_t> reply = [] {
    std::string r = "@D=" + std::string(200, '5') + "\r.";
    return std::vector<std::uint8_t>(r.begin(), r.end());
  }();
  std::string text;
  for (auto _ : state) {
    p->AddReply({0x00, 0x12, 0x34, 0x56, 0x78});
    p->AddReply({0x55});
    p->AddReply(reply);
    if (link.pigCommand(order, text) != rTux::xFinal) state.SkipWithError("exchange failed");
    p->written.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerRoundTrip);

// A port on the real clock that never receives anything (the D2XX path's wait).
class SilentPort final : public TPort {
 public:
  PortStatus ListDevices(std::uint32_t& count) override { count = 1; return kPortOk; }
  PortStatus ListDeviceByIndex(std::uint32_t, std::span<char>, std::uint32_t) override { return kPortOk; }
  PortStatus SetDataCharacteristics(PortHandle, std::uint8_t, std::uint8_t, std::uint8_t) override { return kPortOk; }
  PortStatus ClosePort(PortHandle) override { return kPortOk; }
  PortStatus SetDtr(PortHandle) override { return kPortOk; }
  PortStatus ClrDtr(PortHandle) override { return kPortOk; }
  PortStatus SetRts(PortHandle) override { return kPortOk; }
  PortStatus ClrRts(PortHandle) override { return kPortOk; }
  PortStatus Purge(PortHandle, std::uint32_t) override { return kPortOk; }
  PortStatus WritePort(PortHandle, const std::uint8_t*, std::uint32_t n, std::uint32_t& w) override { w = n; return kPortOk; }
  PortStatus ReadPort(PortHandle, std::uint8_t*, std::uint32_t, std::uint32_t& r) override { r = 0; return kPortOk; }
  PortStatus GetQueueStatus(PortHandle, std::uint32_t& n) override { n = 0; return kPortOk; }
  PortStatus GetModemStatus(PortHandle, std::uint32_t& s) override { s = 0; return kPortOk; }
  bool StartCommunication(PortHandle& h, TPortLog&) override { h = 1; return true; }
};

void ReportCpu(benchmark::State& state, double cpu, double wall) {
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}

// CPU share of the reply reader waiting its full second for a lead byte that never comes.
void MeasureIdleWait(benchmark::State& state, TVirt& link) {
  TReplyBuf buf{};
  int count = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    link.ReadTextData(buf, count);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  ReportCpu(state, cpu, wall);
}

void BM_IdleWaitDefaultPort(benchmark::State& state) {
  TVirt link(std::make_unique<SilentPort>());
  link.StartCommunication();
  MeasureIdleWait(state, link);
}
BENCHMARK(BM_IdleWaitDefaultPort)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over a serial device (a pty nobody answers), waiting in poll().
void BM_IdleWaitSerialPort(benchmark::State& state) {
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  {
    TVCP link{std::string(name)};
    link.StartCommunication();
    MeasureIdleWait(state, link);
    link.CloseCommunication();
  }
  close(slave);
  close(master);
}
BENCHMARK(BM_IdleWaitSerialPort)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quern
