// SPDX-License-Identifier: GPL-3.0-or-later
// The D2XX functions over one simulated adapter per process. The scenario comes from
// QUERN_SIM_SCENARIO (default kvr4); QUERN_SIM_WIRE_TIMING=1 paces the line. A library
// that stands in for a driver has to keep its device in process state: this is the one
// place where the simulator does.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

namespace {

using quern::FT_DWORD;
using quern::FT_HANDLE;
using quern::FT_STATUS;

std::unique_ptr<quern::sim::SimD2xx> MakeDevice() {
  const char* name = std::getenv("QUERN_SIM_SCENARIO");
  const std::string scenario = name && *name ? name : std::string(quern::sim::kDefaultScenario);
  const char* timing = std::getenv("QUERN_SIM_WIRE_TIMING");
  const bool wireTiming = timing && std::string(timing) == "1";
  const auto* s = quern::sim::FindScenario(scenario);
  if (!s) {
    std::fprintf(stderr, "libquern-ftd2xx-sim: unknown scenario \"%s\", no device\n", scenario.c_str());
    return nullptr;
  }
  return std::make_unique<quern::sim::SimD2xx>(quern::sim::MakeAdapter(*s, wireTiming));
}

struct Device {
  std::mutex mutex;
  std::unique_ptr<quern::sim::SimD2xx> d2xx = MakeDevice();  // null: unknown scenario, no device
};

Device& TheDevice() {
  static Device device;
  return device;
}

template <typename Call>
FT_STATUS WithDevice(Call call) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  return d.d2xx ? call(*d.d2xx) : quern::FT_DEVICE_NOT_FOUND;
}

}  // namespace

#define QUERN_EXPORT extern "C" __attribute__((visibility("default")))

QUERN_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  Device& d = TheDevice();
  std::lock_guard lock(d.mutex);
  if (!d.d2xx) {
    if ((flags & quern::FT_LIST_NUMBER_ONLY) && arg1) {
      *static_cast<FT_DWORD*>(arg1) = 0;
      return quern::FT_OK;
    }
    return quern::FT_DEVICE_NOT_FOUND;
  }
  return d.d2xx->FT_ListDevices(arg1, arg2, flags);
}

QUERN_EXPORT FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  return WithDevice([&](auto& s) { return s.FT_OpenEx(arg1, flags, handle); });
}
QUERN_EXPORT FT_STATUS FT_Close(FT_HANDLE h) {
  return WithDevice([&](auto& s) { return s.FT_Close(h); });
}
QUERN_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) {
  return WithDevice([&](auto& s) { return s.FT_SetBaudRate(h, baud); });
}
QUERN_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, unsigned char bits, unsigned char stop,
                                                 unsigned char parity) {
  return WithDevice([&](auto& s) { return s.FT_SetDataCharacteristics(h, bits, stop, parity); });
}
QUERN_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE h) {
  return WithDevice([&](auto& s) { return s.FT_SetDtr(h); });
}
QUERN_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE h) {
  return WithDevice([&](auto& s) { return s.FT_ClrDtr(h); });
}
QUERN_EXPORT FT_STATUS FT_SetRts(FT_HANDLE h) {
  return WithDevice([&](auto& s) { return s.FT_SetRts(h); });
}
QUERN_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE h) {
  return WithDevice([&](auto& s) { return s.FT_ClrRts(h); });
}
QUERN_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, FT_DWORD mask) {
  return WithDevice([&](auto& s) { return s.FT_Purge(h, mask); });
}
QUERN_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* written) {
  return WithDevice([&](auto& s) { return s.FT_Write(h, buffer, count, written); });
}
QUERN_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* read) {
  return WithDevice([&](auto& s) { return s.FT_Read(h, buffer, count, read); });
}
QUERN_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* rx) {
  return WithDevice([&](auto& s) { return s.FT_GetQueueStatus(h, rx); });
}
QUERN_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE h, FT_DWORD* status) {
  return WithDevice([&](auto& s) { return s.FT_GetModemStatus(h, status); });
}
