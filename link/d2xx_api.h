// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FTDI D2XX driver interface as the link uses it: the vendor's status values, flags
// and the functions with their C signatures. `D2xxApi` is the function table; it is
// filled from a driver library by `D2xxLibrary` (dlopen) or implemented in-process (the
// simulator), so every implementation keeps the vendor's calling rules.
#include <chrono>
#include <cstdint>
#include <string>

namespace quern {

using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t;  // ULONG of the vendor's Linux headers (32 bits)
using FT_DWORD = std::uint32_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_INVALID_BAUD_RATE = 7;
inline constexpr FT_STATUS FT_INVALID_ARGS = 16;
inline constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

// FT_ListDevices flags.
inline constexpr FT_DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr FT_DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr FT_DWORD FT_LIST_ALL = 0x20000000;
// FT_ListDevices / FT_OpenEx: what the text argument is.
inline constexpr FT_DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr FT_DWORD FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr FT_DWORD FT_OPEN_BY_LOCATION = 4;

// FT_Purge mask bits.
inline constexpr FT_DWORD FT_PURGE_RX = 1;
inline constexpr FT_DWORD FT_PURGE_TX = 2;

// FT_SetFlowControl: none.
inline constexpr std::uint16_t FT_FLOW_NONE = 0;

// FT_SetDataCharacteristics values.
inline constexpr std::uint8_t FT_BITS_8 = 8;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_NONE = 0;

// Text buffer sizes of the listing calls (serial number, descriptor), with the zero.
inline constexpr int kFtSerialSize = 16;
inline constexpr int kFtDescriptorSize = 64;

// The D2XX functions the link calls, with the vendor's arguments and meanings:
//   ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY)           number of devices
//   ListDevices((void*)index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER)
//   ListDevices((void*)index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION)
//                                       zero-terminated text of one device
//   OpenEx(descriptor, FT_OPEN_BY_DESCRIPTION, &handle)          open by descriptor
// All return FT_OK (0) on success. An implementation needs no global state; one table
// serves one link at a time, always from the same thread.
class D2xxApi {
 public:
  virtual ~D2xxApi() = default;

  virtual FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) = 0;
  virtual FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, FT_DWORD baudRate) = 0;
  virtual FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                              std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual FT_STATUS FT_SetDtr(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_ClrDtr(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_SetRts(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_ClrRts(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_Purge(FT_HANDLE handle, FT_DWORD mask) = 0;
  virtual FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* written) = 0;
  virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count, FT_DWORD* read) = 0;
  virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes) = 0;
  virtual FT_STATUS FT_GetModemStatus(FT_HANDLE handle, FT_DWORD* modemStatus) = 0;

  // Found in most D2XX libraries, not in all: FT_NOT_SUPPORTED when missing.
  virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE /*handle*/, std::uint8_t /*ms*/) { return FT_NOT_SUPPORTED; }
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE /*handle*/, FT_DWORD /*readMs*/, FT_DWORD /*writeMs*/) {
    return FT_NOT_SUPPORTED;
  }
  virtual FT_STATUS FT_SetFlowControl(FT_HANDLE /*handle*/, std::uint16_t /*mode*/, std::uint8_t /*xon*/,
                                      std::uint8_t /*xoff*/) {
    return FT_NOT_SUPPORTED;
  }
  // The event character (its arrival sends what the chip holds at once) and the error
  // character; each is used only when its enable byte is not 0.
  virtual FT_STATUS FT_SetChars(FT_HANDLE /*handle*/, std::uint8_t /*eventChar*/, std::uint8_t /*eventEnable*/,
                                std::uint8_t /*errorChar*/, std::uint8_t /*errorEnable*/) {
    return FT_NOT_SUPPORTED;
  }

  // Not D2XX functions. Why the last call failed (permission, busy, unplugged, not
  // found), as a text for the user; empty when the table cannot tell.
  virtual std::string LastError() { return {}; }
  // The least latency timer FT_SetLatencyTimer takes.
  virtual int MinLatencyMs() { return 1; }
  // Receive overruns the chip reported on an open handle.
  virtual FT_DWORD Overruns(FT_HANDLE /*handle*/) { return 0; }
  // USB transfers of an open handle that ended in error (and were queued again).
  virtual FT_DWORD TransferErrors(FT_HANDLE /*handle*/) { return 0; }
  // A table that knows when received bytes arrive waits for them
  // here (at most `limit`) and returns true; false means it cannot, and the caller
  // sleeps instead.
  virtual bool WaitReceived(FT_HANDLE /*handle*/, std::chrono::microseconds /*limit*/) { return false; }
};

}  // namespace quern
