// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/d2xx_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

namespace quern {
namespace {

// The vendor's C signatures.
using ListDevicesFn = FT_STATUS (*)(void*, void*, FT_DWORD);
using OpenExFn = FT_STATUS (*)(void*, FT_DWORD, FT_HANDLE*);
using HandleFn = FT_STATUS (*)(FT_HANDLE);
using BaudFn = FT_STATUS (*)(FT_HANDLE, FT_DWORD);
using DataCharFn = FT_STATUS (*)(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t);
using PurgeFn = FT_STATUS (*)(FT_HANDLE, FT_DWORD);
using TransferFn = FT_STATUS (*)(FT_HANDLE, void*, FT_DWORD, FT_DWORD*);
using StatusFn = FT_STATUS (*)(FT_HANDLE, FT_DWORD*);
using LatencyFn = FT_STATUS (*)(FT_HANDLE, std::uint8_t);
using TimeoutsFn = FT_STATUS (*)(FT_HANDLE, FT_DWORD, FT_DWORD);
using FlowFn = FT_STATUS (*)(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t);
using CharsFn = FT_STATUS (*)(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
using LastErrorFn = FT_STATUS (*)(char*, FT_DWORD);
using WaitFn = FT_STATUS (*)(FT_HANDLE, FT_DWORD);

constexpr FT_STATUS kMissingOpen = 1;
constexpr FT_STATUS kMissing = 3;

}  // namespace

struct D2xxLibrary::Table {
  bool attempted = false;
  void* handle = nullptr;
  std::string info;
  ListDevicesFn listDevices = nullptr;
  OpenExFn openEx = nullptr;
  HandleFn close = nullptr, setDtr = nullptr, clrDtr = nullptr, setRts = nullptr, clrRts = nullptr;
  BaudFn setBaudRate = nullptr;
  DataCharFn setDataCharacteristics = nullptr;
  PurgeFn purge = nullptr;
  TransferFn write = nullptr, read = nullptr;
  StatusFn getQueueStatus = nullptr, getModemStatus = nullptr;
  LatencyFn setLatencyTimer = nullptr;
  TimeoutsFn setTimeouts = nullptr;
  FlowFn setFlowControl = nullptr;
  CharsFn setChars = nullptr;
  // libquern-ftd2xx.so's own.
  LastErrorFn lastError = nullptr;
  WaitFn waitReceived = nullptr;
  StatusFn overruns = nullptr, transferErrors = nullptr;

  template <typename Fn>
  void Resolve(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
  }
};

D2xxLibrary::D2xxLibrary(std::string name, std::filesystem::path besideFolder)
    : name_(std::move(name)), beside_(std::move(besideFolder)), table_(std::make_unique<Table>()) {}

D2xxLibrary::~D2xxLibrary() {
  if (table_->handle) dlclose(table_->handle);
}

bool D2xxLibrary::Load() {
  Table& t = *table_;
  if (t.attempted) return t.handle != nullptr;
  t.attempted = true;
  std::vector<std::string> candidates;
  if (name_.find('/') == std::string::npos && !beside_.empty()) {
    // Beside the program (the build tree), then where the installed programs keep it. The
    // installed layout is tried by path as well as through the run path, since a dlopen
    // called through an interposer (a sanitizer's) does not see the program's run path.
    for (const std::filesystem::path& folder : {beside_, beside_.parent_path() / QUERN_DRIVER_DIR}) {
      std::error_code ec;
      if (std::filesystem::exists(folder / name_, ec)) candidates.push_back((folder / name_).string());
    }
  }
  candidates.push_back(name_);
  for (const std::string& candidate : candidates) {
    t.handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (t.handle) {
      t.info = candidate;
      break;
    }
    const char* error = dlerror();
    t.info = error ? error : ("cannot load " + candidate);
  }
  if (!t.handle) return false;
  t.Resolve(t.listDevices, "FT_ListDevices");
  t.Resolve(t.openEx, "FT_OpenEx");
  t.Resolve(t.close, "FT_Close");
  t.Resolve(t.setBaudRate, "FT_SetBaudRate");
  t.Resolve(t.setDataCharacteristics, "FT_SetDataCharacteristics");
  t.Resolve(t.setDtr, "FT_SetDtr");
  t.Resolve(t.clrDtr, "FT_ClrDtr");
  t.Resolve(t.setRts, "FT_SetRts");
  t.Resolve(t.clrRts, "FT_ClrRts");
  t.Resolve(t.purge, "FT_Purge");
  t.Resolve(t.write, "FT_Write");
  t.Resolve(t.read, "FT_Read");
  t.Resolve(t.getQueueStatus, "FT_GetQueueStatus");
  t.Resolve(t.getModemStatus, "FT_GetModemStatus");
  t.Resolve(t.setLatencyTimer, "FT_SetLatencyTimer");
  t.Resolve(t.setTimeouts, "FT_SetTimeouts");
  t.Resolve(t.setFlowControl, "FT_SetFlowControl");
  t.Resolve(t.setChars, "FT_SetChars");
  t.Resolve(t.lastError, "Quern_GetLastError");
  t.Resolve(t.waitReceived, "Quern_WaitReceived");
  t.Resolve(t.overruns, "Quern_GetOverruns");
  t.Resolve(t.transferErrors, "Quern_GetTransferErrors");
  return true;
}

bool D2xxLibrary::Loaded() const { return table_->handle != nullptr; }
const std::string& D2xxLibrary::LoadInfo() const { return table_->info; }

FT_STATUS D2xxLibrary::FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  Load();
  if (!table_->listDevices) return (flags & FT_LIST_BY_INDEX) ? FT_OK : kMissingOpen;
  return table_->listDevices(arg1, arg2, flags);
}

FT_STATUS D2xxLibrary::FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  Load();
  return table_->openEx ? table_->openEx(arg1, flags, handle) : kMissingOpen;
}

FT_STATUS D2xxLibrary::FT_Close(FT_HANDLE h) { return table_->close ? table_->close(h) : kMissing; }
FT_STATUS D2xxLibrary::FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) {
  return table_->setBaudRate ? table_->setBaudRate(h, baud) : kMissing;
}
FT_STATUS D2xxLibrary::FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t w, std::uint8_t s, std::uint8_t p) {
  return table_->setDataCharacteristics ? table_->setDataCharacteristics(h, w, s, p) : kMissing;
}
FT_STATUS D2xxLibrary::FT_SetDtr(FT_HANDLE h) { return table_->setDtr ? table_->setDtr(h) : kMissing; }
FT_STATUS D2xxLibrary::FT_ClrDtr(FT_HANDLE h) { return table_->clrDtr ? table_->clrDtr(h) : kMissing; }
FT_STATUS D2xxLibrary::FT_SetRts(FT_HANDLE h) { return table_->setRts ? table_->setRts(h) : kMissing; }
FT_STATUS D2xxLibrary::FT_ClrRts(FT_HANDLE h) { return table_->clrRts ? table_->clrRts(h) : kMissing; }
FT_STATUS D2xxLibrary::FT_Purge(FT_HANDLE h, FT_DWORD mask) { return table_->purge ? table_->purge(h, mask) : kMissing; }
FT_STATUS D2xxLibrary::FT_Write(FT_HANDLE h, void* b, FT_DWORD n, FT_DWORD* done) {
  return table_->write ? table_->write(h, b, n, done) : kMissing;
}
FT_STATUS D2xxLibrary::FT_Read(FT_HANDLE h, void* b, FT_DWORD n, FT_DWORD* done) {
  return table_->read ? table_->read(h, b, n, done) : kMissing;
}
FT_STATUS D2xxLibrary::FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* n) {
  return table_->getQueueStatus ? table_->getQueueStatus(h, n) : kMissing;
}
FT_STATUS D2xxLibrary::FT_GetModemStatus(FT_HANDLE h, FT_DWORD* s) {
  return table_->getModemStatus ? table_->getModemStatus(h, s) : kMissing;
}

FT_STATUS D2xxLibrary::FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms) {
  return table_->setLatencyTimer ? table_->setLatencyTimer(h, ms) : FT_NOT_SUPPORTED;
}
FT_STATUS D2xxLibrary::FT_SetTimeouts(FT_HANDLE h, FT_DWORD readMs, FT_DWORD writeMs) {
  return table_->setTimeouts ? table_->setTimeouts(h, readMs, writeMs) : FT_NOT_SUPPORTED;
}
FT_STATUS D2xxLibrary::FT_SetFlowControl(FT_HANDLE h, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) {
  return table_->setFlowControl ? table_->setFlowControl(h, mode, xon, xoff) : FT_NOT_SUPPORTED;
}

FT_STATUS D2xxLibrary::FT_SetChars(FT_HANDLE h, std::uint8_t eventChar, std::uint8_t eventEnable,
                                   std::uint8_t errorChar, std::uint8_t errorEnable) {
  return table_->setChars ? table_->setChars(h, eventChar, eventEnable, errorChar, errorEnable) : FT_NOT_SUPPORTED;
}

std::string D2xxLibrary::LastError() {
  if (!table_->handle) return table_->attempted ? "cannot load the driver library: " + table_->info : std::string();
  if (!table_->lastError) return {};
  std::array<char, 512> text{};
  if (table_->lastError(text.data(), static_cast<FT_DWORD>(text.size())) != FT_OK) return {};
  return std::string(text.data(), strnlen(text.data(), text.size()));
}

FT_DWORD D2xxLibrary::TransferErrors(FT_HANDLE h) {
  FT_DWORD n = 0;
  return table_->transferErrors && table_->transferErrors(h, &n) == FT_OK ? n : 0;
}

int D2xxLibrary::MinLatencyMs() { return table_->lastError ? 1 : 2; }

FT_DWORD D2xxLibrary::Overruns(FT_HANDLE h) {
  FT_DWORD n = 0;
  return table_->overruns && table_->overruns(h, &n) == FT_OK ? n : 0;
}

bool D2xxLibrary::WaitReceived(FT_HANDLE h, std::chrono::microseconds limit) {
  if (!table_->waitReceived) return false;
  table_->waitReceived(h, static_cast<FT_DWORD>(std::max<std::int64_t>(limit.count(), 0)));
  return true;
}

}  // namespace quern
