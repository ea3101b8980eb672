// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TTracePort: a port that passes every operation to another and writes what went over
// the link into a file for a bug report, one line each, with the time in microseconds
// since the trace began: bytes out and in, control requests (purge, modem lines, line
// format), modem status, receive overruns the chip reported, and every failed call with
// the driver's cause. The polls of the receive queue are left out unless they fail, and
// reads in a row make one "in" line.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "link/port.h"

namespace quern {

class TTracePort final : public TPort {
 public:
  // Throws std::runtime_error when the file cannot be written.
  TTracePort(std::unique_ptr<TPort> port, const std::filesystem::path& file);
  ~TTracePort() override;

  PortStatus ListDevices(std::uint32_t& count) override;
  PortStatus ListDeviceByIndex(std::uint32_t index, std::span<char> text, std::uint32_t flags) override;
  PortStatus SetDataCharacteristics(PortHandle h, std::uint8_t wordLength, std::uint8_t stopBits,
                                    std::uint8_t parity) override;
  PortStatus ClosePort(PortHandle h) override;
  PortStatus SetDtr(PortHandle h) override;
  PortStatus ClrDtr(PortHandle h) override;
  PortStatus SetRts(PortHandle h) override;
  PortStatus ClrRts(PortHandle h) override;
  PortStatus Purge(PortHandle h, std::uint32_t mask) override;
  PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
  PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) override;
  PortStatus GetModemStatus(PortHandle h, std::uint32_t& status) override;
  bool StartCommunication(PortHandle& handle, TPortLog& log) override;
  std::string OpenFailure() const override { return port_->OpenFailure(); }
  std::uint32_t Overruns() const override { return port_->Overruns(); }
  std::uint32_t TransferErrors() const override { return port_->TransferErrors(); }
  Clock::time_point Now() override { return port_->Now(); }
  void WaitReadable(PortHandle h, std::chrono::microseconds limit) override { port_->WaitReadable(h, limit); }
  void Pause(std::chrono::microseconds duration) override { port_->Pause(duration); }

 private:
  void Line(const std::string& text);
  void FlushIn();
  long long Micros() const;
  // A control request: its name and, when it failed, the status and the cause.
  PortStatus Request(const char* name, PortStatus status);
  void Bytes(const char* direction, const std::uint8_t* data, std::uint32_t count, PortStatus status);

  std::unique_ptr<TPort> port_;
  std::FILE* file_ = nullptr;
  Clock::time_point start_;
  std::uint32_t overruns_ = 0, transferErrors_ = 0;
  std::string in_;  // bytes read since the last line, " XX" each
  long long inAt_ = 0;
};

}  // namespace quern
