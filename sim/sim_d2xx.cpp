// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_d2xx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>

#include "sim/scenario.h"

namespace quern::sim {

namespace {

void CopyText(void* buffer, const char* text, std::size_t size) {
  if (!buffer) return;
  std::strncpy(static_cast<char*>(buffer), text, size - 1);
  static_cast<char*>(buffer)[size - 1] = '\0';
}

}  // namespace

SimD2xx::SimD2xx(std::unique_ptr<VirtualAdapter> adapter) : adapter_(std::move(adapter)) {}

FT_STATUS SimD2xx::FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (!arg1) return FT_INVALID_PARAMETER;
    *static_cast<FT_DWORD*>(arg1) = 1;
    return FT_OK;
  }
  if (flags & FT_LIST_BY_INDEX) {
    if (reinterpret_cast<std::uintptr_t>(arg1) != 0) return FT_DEVICE_NOT_FOUND;
    if (flags & FT_OPEN_BY_SERIAL_NUMBER) {
      CopyText(arg2, kSimSerial, kFtSerialSize);
      return FT_OK;
    }
    if (flags & FT_OPEN_BY_DESCRIPTION) {
      CopyText(arg2, kSimDescriptor, kFtDescriptorSize);
      return FT_OK;
    }
  }
  return FT_INVALID_ARGS;
}

FT_STATUS SimD2xx::FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  if (!arg1 || !handle) return FT_INVALID_PARAMETER;
  const char* text = static_cast<const char*>(arg1);
  const bool match = (flags == FT_OPEN_BY_DESCRIPTION && std::strcmp(text, kSimDescriptor) == 0) ||
                     (flags == FT_OPEN_BY_SERIAL_NUMBER && std::strcmp(text, kSimSerial) == 0);
  if (!match) return FT_DEVICE_NOT_FOUND;
  open_ = true;
  *handle = Handle();
  return FT_OK;
}

FT_STATUS SimD2xx::FT_Close(FT_HANDLE handle) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  open_ = false;
  return FT_OK;
}

FT_STATUS SimD2xx::FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baudRate) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  return baudRate == 0 ? FT_INVALID_BAUD_RATE : FT_OK;
}

FT_STATUS SimD2xx::FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t, std::uint8_t, std::uint8_t) {
  return Valid(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SimD2xx::FT_SetDtr(FT_HANDLE handle) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  adapter_->SetDtr(true);
  return FT_OK;
}

FT_STATUS SimD2xx::FT_ClrDtr(FT_HANDLE handle) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  adapter_->SetDtr(false);
  return FT_OK;
}

FT_STATUS SimD2xx::FT_SetRts(FT_HANDLE handle) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  adapter_->SetRts(true);
  return FT_OK;
}

FT_STATUS SimD2xx::FT_ClrRts(FT_HANDLE handle) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  adapter_->SetRts(false);
  return FT_OK;
}

FT_STATUS SimD2xx::FT_Purge(FT_HANDLE handle, FT_DWORD mask) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  if (mask & FT_PURGE_RX) adapter_->PurgeReceive();
  if (mask & FT_PURGE_TX) adapter_->PurgeTransmit();
  return FT_OK;
}

FT_STATUS SimD2xx::FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  if (!buffer || !written) return FT_INVALID_PARAMETER;
  adapter_->Write(std::span(static_cast<const std::uint8_t*>(buffer), count));
  *written = count;
  return FT_OK;
}

FT_STATUS SimD2xx::FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* read) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  if (!buffer || !read) return FT_INVALID_PARAMETER;
  *read = static_cast<FT_DWORD>(adapter_->Read(std::span(static_cast<std::uint8_t*>(buffer), count)));
  return FT_OK;
}

FT_STATUS SimD2xx::FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  if (!rxBytes) return FT_INVALID_PARAMETER;
  *rxBytes = static_cast<FT_DWORD>(adapter_->Available());
  return FT_OK;
}

FT_STATUS SimD2xx::FT_GetModemStatus(FT_HANDLE handle, FT_DWORD* modemStatus) {
  if (!Valid(handle)) return FT_INVALID_HANDLE;
  if (!modemStatus) return FT_INVALID_PARAMETER;
  *modemStatus = adapter_->ModemStatus();
  return FT_OK;
}

bool SimD2xx::WaitReceived(FT_HANDLE handle, std::chrono::microseconds limit) {
  if (!Valid(handle)) return false;
  if (adapter_->Available() > 0) return true;
  const auto due = adapter_->NextArrival();
  // Nothing on its way: the caller sleeps its step, unless a byte fell due just now.
  if (!due) return adapter_->Available() > 0;
  const auto wait = *due - adapter_->Clock().Steady();
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait, limit));
  return true;
}

std::shared_ptr<SimD2xx> MakeSimulatedD2xx(std::string_view scenario, bool wireTiming) {
  const Scenario* s = FindScenario(scenario);
  return s ? std::make_shared<SimD2xx>(MakeAdapter(*s, wireTiming)) : nullptr;
}

}  // namespace quern::sim
