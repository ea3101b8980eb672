// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The D2XX function table filled by name (dlopen/dlsym) from a driver library: our
// libquern-ftd2xx.so, the vendor's libftd2xx.so or the simulator's library. The library
// is loaded on the first FT_ListDevices or FT_OpenEx and never retried; a function that
// could not be resolved answers with a fixed status without calling anything:
//   FT_ListDevices 1 (0 when listing by index), FT_OpenEx 1, all others 3.
#include <filesystem>
#include <memory>
#include <string>

#include "link/d2xx_api.h"

namespace quern {

class D2xxLibrary final : public D2xxApi {
 public:
  // `name` is the D2xxLibrary setting. A bare file name is looked up in `besideFolder`
  // (the executable's folder) first, then in the installed programs' lib/quern beside it,
  // then by the loader (the program's RUNPATH of
  // $ORIGIN and the install prefix, then the library path); a name with a "/" is
  // opened as the path it is.
  D2xxLibrary(std::string name, std::filesystem::path besideFolder);
  ~D2xxLibrary() override;
  D2xxLibrary(const D2xxLibrary&) = delete;
  D2xxLibrary& operator=(const D2xxLibrary&) = delete;

  // Loads the library now if no load was attempted; true when it is loaded.
  bool Load();
  bool Loaded() const;
  // Path that was loaded, or the loader's error text after a failed load.
  const std::string& LoadInfo() const;

  FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) override;
  FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baudRate) override;
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                      std::uint8_t stopBits, std::uint8_t parity) override;
  FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
  FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
  FT_STATUS FT_SetRts(FT_HANDLE handle) override;
  FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, FT_DWORD mask) override;
  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* read) override;
  FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) override;
  FT_STATUS FT_GetModemStatus(FT_HANDLE handle, FT_DWORD* modemStatus) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, std::uint8_t ms) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, FT_DWORD readMs, FT_DWORD writeMs) override;
  FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t mode, std::uint8_t xon, std::uint8_t xoff) override;
  FT_STATUS FT_SetChars(FT_HANDLE handle, std::uint8_t eventChar, std::uint8_t eventEnable, std::uint8_t errorChar,
                        std::uint8_t errorEnable) override;
  // The load error while the library is not loaded, else what the library says
  // (libquern-ftd2xx.so's Quern_GetLastError; empty for a library without it).
  std::string LastError() override;
  FT_DWORD Overruns(FT_HANDLE handle) override;
  FT_DWORD TransferErrors(FT_HANDLE handle) override;
  // FTDI's own library (the one without Quern_GetLastError) documents 2 to 255 ms.
  int MinLatencyMs() override;
  bool WaitReceived(FT_HANDLE handle, std::chrono::microseconds limit) override;

 private:
  struct Table;
  std::string name_;
  std::filesystem::path beside_;
  std::unique_ptr<Table> table_;
};

}  // namespace quern
