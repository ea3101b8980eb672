// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/scenario.h"

namespace quern::sim {

namespace {

LoggerSpec Kvr4() {
  LoggerSpec s;
  s.device = SimDevice::Kvr4;
  s.serial = "94012345";
  s.version = kCurrentLoggerFirmware;
  s.mode = 1;
  s.memory.device = SimDevice::Kvr4;
  s.memory.start = {2024, 3, 1, 0, 0, 0};
  s.memory.intervalMinutes = 15;
  s.memory.measurements = 5760;
  s.memory.mode = 1;
  s.memory.seed = 4;
  return s;
}

LoggerSpec Kind(SimDevice device, std::string serial, int days, int interval, int mode, std::uint64_t seed) {
  LoggerSpec s = Kvr4();
  s.device = device;
  s.serial = std::move(serial);
  s.mode = mode;
  s.memory.device = device;
  s.memory.intervalMinutes = interval;
  s.memory.measurements = days * 1440 / interval;
  s.memory.mode = mode;
  s.memory.seed = seed;
  return s;
}

std::vector<Scenario> Build() {
  std::vector<Scenario> all;
  const auto add = [&](std::string name, std::string description, std::vector<LoggerSpec> loggers,
                       AdapterSettings adapter = {}) {
    all.push_back({std::move(name), std::move(description), adapter, std::move(loggers)});
  };

  add("kvr4", "KVR4 soil logger, 60 days at 15 minutes (5760 measurements)", {Kvr4()});
  add("kvr3", "KVR3 soil logger, 30 days at 15 minutes", {Kind(SimDevice::Kvr3, "93012345", 30, 15, 1, 3)});
  {
    LoggerSpec v = Kind(SimDevice::Varnek, "94054321", 7, 15, 0x28, 5);
    add("varnek", "Varnek logger (mode $28), 7 days at 15 minutes, moisture every 10 s after each measurement", {v});
  }
  add("thermo", "Thermochron button, 30 days at 30 minutes", {Kind(SimDevice::Thermochron, "21012345", 30, 30, 1, 6)});
  add("dendro", "dendrometer, 30 days at 15 minutes", {Kind(SimDevice::Dendrometer, "92012345", 30, 15, 1, 7)});
  {
    LoggerSpec n = Kind(SimDevice::Kvr97, "97012345", 30, 60, 0, 8);
    n.version = kCurrentNbIotFirmware;
    add("nbiot", "NB-IoT logger KVR97, 30 days hourly", {n});
  }
  {
    LoggerSpec f = Kvr4();
    f.serial = "94099999";
    f.mode = 4;
    f.memory.start = {2023, 6, 1, 0, 0, 0};
    f.memory.intervalMinutes = 1;
    f.memory.measurements = 1 << 20;
    f.memory.mode = 4;
    f.memory.seed = 9;
    f.memory.maxSlots = kFlashSlots - 1;
    add("full", "KVR4 with a full memory (524287 records, one a minute)", {f});
  }
  add("empty", "adapter without a logger on its platform", {});
  {
    LoggerSpec second = Kvr4();
    second.serial = "94012346";
    second.memory.measurements = 960;
    second.memory.seed = 10;
    add("two", "two KVR4 loggers one after the other (60 and 10 days)", {Kvr4(), second});
  }
  {
    LoggerSpec old = Kvr4();
    old.version = {52, 1, 35};
    add("oldfw", "KVR4 with firmware 1.35, older than the firmware file (1.40)", {old});
    LoggerSpec stuck = old;
    stuck.refusedFirmwareLine = 11;
    LoggerSpec next = Kvr4();
    next.serial = "94012346";
    add("stuckflash", "KVR4 1.35 whose loader refuses firmware line 11 and keeps it, then a KVR4 1.40", {stuck, next});
  }
  {
    LoggerSpec f = Kvr4();
    f.conversionTime = std::chrono::milliseconds(40);
    AdapterSettings a;
    a.faults.enabled = true;
    a.faults.seed = 11;
    add("faults",
        "the kvr4 memory behind transport faults (pointer slips, lost and cut replies, lead byte 0xFE, "
        "adapter fault 0x7F, trailer ! repeats)",
        {f}, a);
  }
  {
    LoggerSpec e = Kvr4();
    e.memory.erasedGap = MemorySpec::Gap{2000, 40};
    add("erased", "kvr4 memory with 40 erased records inside the data", {e});
  }
  {
    LoggerSpec z = Kvr4();
    z.memory.zeroMeasurement = 3000;
    add("zero", "kvr4 memory with a zero record (a flash read fault)", {z});
  }
  {
    LoggerSpec f = Kvr4();
    f.serial = "00000000";
    f.memory.measurements = 0;
    f.memory.seed = 12;
    f.benchTemperature = 21.0;
    add("fresh",
        "a freshly built KVR4 on a bench for the production loop: serial 00000000, memory without measurements, "
        "room temperature",
        {f});
  }
  {
    AdapterSettings a;
    a.firmware = 0x24;
    add("oldjxa", "adapter firmware $24, below the minimum $25, with a KVR4", {Kvr4()}, a);
  }
  return all;
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> all = Build();
  return all;
}

const Scenario* FindScenario(std::string_view name) {
  for (const Scenario& s : Scenarios()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::unique_ptr<VirtualAdapter> MakeAdapter(const Scenario& scenario, bool wireTiming,
                                            std::shared_ptr<const SimClock> clock) {
  AdapterSettings settings = scenario.adapter;
  settings.wireTiming = wireTiming;
  return std::make_unique<VirtualAdapter>(settings, scenario.loggers, std::move(clock));
}

}  // namespace quern::sim
