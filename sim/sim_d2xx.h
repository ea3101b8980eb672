// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-process face of the simulator: the D2XX function table over a simulated
// adapter, for the link (TD2X) in tests, benchmarks and `download --simulate`. One
// adapter device ("VEXOR JXA simulated adapter"); no global state.
#include <memory>
#include <string_view>

#include "link/d2xx_api.h"
#include "sim/virtual_adapter.h"

namespace quern::sim {

inline constexpr const char* kSimSerial = "QSIM0001";
inline constexpr const char* kSimDescriptor = "VEXOR JXA simulated adapter";

class SimD2xx final : public D2xxApi {
 public:
  explicit SimD2xx(std::unique_ptr<VirtualAdapter> adapter);

  VirtualAdapter& Adapter() { return *adapter_; }
  const VirtualAdapter& Adapter() const { return *adapter_; }
  bool IsOpen() const { return open_; }

  FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) override;
  FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baudRate) override;
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                      std::uint8_t parity) override;
  FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
  FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
  FT_STATUS FT_SetRts(FT_HANDLE handle) override;
  FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, FT_DWORD mask) override;
  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* read) override;
  FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) override;
  FT_STATUS FT_GetModemStatus(FT_HANDLE handle, FT_DWORD* modemStatus) override;
  // With wire timing the next byte's arrival is known: the wait ends when it is due.
  bool WaitReceived(FT_HANDLE handle, std::chrono::microseconds limit) override;

 private:
  bool Valid(FT_HANDLE handle) const { return open_ && handle == Handle(); }
  FT_HANDLE Handle() const { return const_cast<char*>(&handleTag_); }

  std::unique_ptr<VirtualAdapter> adapter_;
  bool open_ = false;
  char handleTag_ = 0;
};

// The in-process face of a named scenario; null when there is no such scenario.
std::shared_ptr<SimD2xx> MakeSimulatedD2xx(std::string_view scenario, bool wireTiming = false);

}  // namespace quern::sim
