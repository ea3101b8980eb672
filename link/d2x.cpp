// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/d2x.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace quern {
namespace {

FT_HANDLE Ft(PortHandle h) { return reinterpret_cast<FT_HANDLE>(h); }
bool Usable(PortHandle h) { return h != kClosedPort && h != kNoAdapterPort; }

// A listing text: the buffer up to its zero, at most `limit` characters.
std::string ListedText(const char* buffer, std::size_t limit) { return std::string(buffer, strnlen(buffer, limit)); }

}  // namespace

D2xxPort::D2xxPort(std::shared_ptr<D2xxApi> api, int latencyMs)
    : api_(std::move(api)), latency_(std::clamp(latencyMs, kMinLatencyMs, kMaxLatencyMs)) {}
D2xxPort::~D2xxPort() = default;

PortStatus D2xxPort::ListDevices(std::uint32_t& count) {
  FT_DWORD n = 0;
  const FT_STATUS status = api_->FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
  count = n;
  if (status != FT_OK) {
    openFailure_ = api_->LastError();
    if (openFailure_.empty()) openFailure_ = fmt::format("device listing failed (status {})", status);
  } else if (n == 0) {
    openFailure_ = "not found: no FTDI 0403:6001 device is plugged in";
  }
  return status;
}

PortStatus D2xxPort::ListDeviceByIndex(std::uint32_t index, std::span<char> text, std::uint32_t flags) {
  // The driver may fill up to its own sizes whatever the caller's buffer is.
  std::array<char, 2 * kFtDescriptorSize> buffer{};
  const FT_STATUS status =
      api_->FT_ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)), buffer.data(), flags);
  if (!text.empty()) {
    const std::size_t n = std::min(strnlen(buffer.data(), kFtDescriptorSize), text.size() - 1);
    std::memcpy(text.data(), buffer.data(), n);
    text[n] = '\0';
  }
  return status;
}

PortStatus D2xxPort::SetDataCharacteristics(PortHandle h, std::uint8_t w, std::uint8_t s, std::uint8_t p) {
  return Usable(h) ? api_->FT_SetDataCharacteristics(Ft(h), w, s, p) : FT_INVALID_HANDLE;
}
PortStatus D2xxPort::ClosePort(PortHandle h) {
  if (!Usable(h)) return FT_INVALID_HANDLE;
  CountOverruns(h);
  return api_->FT_Close(Ft(h));
}

void D2xxPort::CountOverruns(PortHandle h) {
  if (const FT_DWORD e = api_->TransferErrors(Ft(h)); e > transferErrors_) {
    totalTransferErrors_ += e - transferErrors_;
    transferErrors_ = e;
  }
  const FT_DWORD n = api_->Overruns(Ft(h));
  if (n <= overruns_) return;
  totalOverruns_ += n - overruns_;
  if (log_) log_->PortMessage(fmt::format("Receive overrun: the adapter's chip lost bytes ({} so far)", n));
  overruns_ = n;
}
PortStatus D2xxPort::SetDtr(PortHandle h) { return Usable(h) ? api_->FT_SetDtr(Ft(h)) : FT_INVALID_HANDLE; }
PortStatus D2xxPort::ClrDtr(PortHandle h) { return Usable(h) ? api_->FT_ClrDtr(Ft(h)) : FT_INVALID_HANDLE; }
PortStatus D2xxPort::SetRts(PortHandle h) { return Usable(h) ? api_->FT_SetRts(Ft(h)) : FT_INVALID_HANDLE; }
PortStatus D2xxPort::ClrRts(PortHandle h) { return Usable(h) ? api_->FT_ClrRts(Ft(h)) : FT_INVALID_HANDLE; }
PortStatus D2xxPort::Purge(PortHandle h, std::uint32_t mask) {
  if (!Usable(h)) return FT_INVALID_HANDLE;
  // Every exchange begins with a purge: the place to tell of bytes the chip lost.
  CountOverruns(h);
  return api_->FT_Purge(Ft(h), mask);
}

void D2xxPort::WaitReadable(PortHandle h, std::chrono::microseconds limit) {
  if (!Usable(h) || !api_->WaitReceived(Ft(h), limit)) TPort::WaitReadable(h, limit);
}

PortStatus D2xxPort::WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (!Usable(h)) return FT_INVALID_HANDLE;
  FT_DWORD n = 0;
  const FT_STATUS status = api_->FT_Write(Ft(h), const_cast<std::uint8_t*>(data), count, &n);
  written = n;
  return status;
}

PortStatus D2xxPort::ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  if (!Usable(h)) return FT_INVALID_HANDLE;
  FT_DWORD queued = 0;
  if (const FT_STATUS s = api_->FT_GetQueueStatus(Ft(h), &queued); s != FT_OK) return s;
  count = std::min<std::uint32_t>(count, queued);
  if (count == 0) return FT_OK;
  FT_DWORD n = 0;
  const FT_STATUS status = api_->FT_Read(Ft(h), data, count, &n);
  read = std::min<FT_DWORD>(n, count);
  return status;
}

PortStatus D2xxPort::GetQueueStatus(PortHandle h, std::uint32_t& count) {
  count = 0;
  if (!Usable(h)) return FT_INVALID_HANDLE;
  FT_DWORD n = 0;
  const FT_STATUS status = api_->FT_GetQueueStatus(Ft(h), &n);
  count = n;
  CountOverruns(h);  // two counters read from memory: cheap beside a poll
  return status;
}

PortStatus D2xxPort::GetModemStatus(PortHandle h, std::uint32_t& status) {
  status = 0;
  if (!Usable(h)) return FT_INVALID_HANDLE;
  FT_DWORD s = 0;
  const FT_STATUS result = api_->FT_GetModemStatus(Ft(h), &s);
  status = s;
  return result;
}

bool D2xxPort::StartCommunication(PortHandle& handle, TPortLog& log) {
  log_ = &log;
  openFailure_.clear();
  overruns_ = 0;
  transferErrors_ = 0;
  std::uint32_t count = 0;
  if (ListDevices(count) != FT_OK || count == 0) return false;
  handle = kNoAdapterPort;
  log.DeviceListed({}, {});
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<char, 2 * kFtDescriptorSize> serial{};
    std::array<char, 2 * kFtDescriptorSize> descriptor{};
    void* index = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
    api_->FT_ListDevices(index, serial.data(), FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER);
    if (api_->FT_ListDevices(index, descriptor.data(), FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION) != FT_OK &&
        openFailure_.empty())
      openFailure_ = api_->LastError();
    descriptor[kFtDescriptorSize] = '\0';
    const std::string serialText = ListedText(serial.data(), kFtSerialSize);
    const std::string descriptorText = ListedText(descriptor.data(), kFtDescriptorSize);
    log.DeviceListed(serialText, descriptorText);
    if (descriptorText.find(kAdapterMakerWord) == std::string::npos) continue;
    // Only one adapter is used: an earlier one is closed so its handle does not leak.
    if (handle != kNoAdapterPort) {
      api_->FT_Close(Ft(handle));
      handle = kNoAdapterPort;
    }
    FT_HANDLE opened = nullptr;
    if (api_->FT_OpenEx(descriptor.data(), FT_OPEN_BY_DESCRIPTION, &opened) == FT_OK && opened != nullptr) {
      handle = reinterpret_cast<PortHandle>(opened);
      openFailure_.clear();
    } else {
      log.PortMessage(fmt::format("FT_OpenEx, for descriptor: {} : {}", descriptorText, "Error !"));
      openFailure_ = api_->LastError();
      if (openFailure_.empty()) openFailure_ = "cannot open " + descriptorText;
    }
  }
  if (handle == kNoAdapterPort) {
    log.PortMessage("FT_OpenEx cannot open the device, wait !");
    if (openFailure_.empty())
      openFailure_ = fmt::format("not found: no FTDI device with \"{}\" in its USB descriptor", kAdapterMakerWord);
    return false;
  }
  const FT_HANDLE h = Ft(handle);
  // Optional calls: a library without them keeps its defaults. A latency the library
  // refuses is told.
  const int latency = std::max(latency_, api_->MinLatencyMs());
  if (const FT_STATUS s = api_->FT_SetLatencyTimer(h, static_cast<std::uint8_t>(latency));
      s != FT_OK && s != FT_NOT_SUPPORTED)
    log.PortMessage(fmt::format("FT_SetLatencyTimer {} ms refused: Result:{}", latency, s));
  // A reply's tail waits in the chip for its latency timer; the event character sends it
  // at once, though not when it is the first byte the chip holds. Every logger command
  // costs three exchanges: the adapter number (its last byte is the adapter's own), the
  // platform touch (a single byte, always first) and the command, whose every reply ends
  // with the final trailer "." behind its CR. A "." inside a text only sends what came
  // before it a little early.
  api_->FT_SetChars(h, kFinalTrailer, 1, 0, 0);
  api_->FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0);
  api_->FT_SetTimeouts(h, static_cast<FT_DWORD>(TVirt::kRstTimeOut.count()), static_cast<FT_DWORD>(TVirt::kRstTimeOut.count()));
  api_->FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  api_->FT_SetBaudRate(h, kAdapterBaud);
  // Both lines low for at least 11 ms, then high: the reset the adapter expects.
  if (const FT_STATUS s = api_->FT_ClrRts(h); s != FT_OK) log.PortMessage(fmt::format("ClrRTS: Result:{}", s));
  if (const FT_STATUS s = api_->FT_ClrDtr(h); s != FT_OK) log.PortMessage(fmt::format("ClrDTR: Result:{}", s));
  Pause(std::chrono::milliseconds{1});
  Pause(std::chrono::milliseconds{10});
  if (const FT_STATUS s = api_->FT_SetDtr(h); s != FT_OK) log.PortMessage(fmt::format("SetDTR: Result:{}", s));
  if (const FT_STATUS s = api_->FT_SetRts(h); s != FT_OK) log.PortMessage(fmt::format("SetRTS: Result:{}", s));
  Pause(std::chrono::milliseconds{1});
  api_->FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX);
  return true;
}

TD2X::TD2X(std::shared_ptr<D2xxApi> api, std::filesystem::path programFolder, int latencyMs)
    : TVirt(std::make_unique<D2xxPort>(std::move(api), latencyMs), std::move(programFolder)) {}

}  // namespace quern
