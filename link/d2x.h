// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TD2X: the adapter link over the FTDI D2XX driver. Its port finds the adapter among
// the FTDI devices by the maker word "VEXOR" in the USB descriptor (case as written),
// opens it by descriptor, sets 8N1 at 500000 baud and gives the DTR/RTS pulse the
// adapter expects after an open. Where the driver library offers them, the latency
// timer is set (2 ms unless a setting says otherwise), flow control off and a 200 ms
// write time-out. Reads ask only
// for bytes the queue status reports, since the vendor's FT_Read blocks until it has
// every byte asked for.
#include <atomic>
#include <memory>

#include "link/d2xx_api.h"
#include "link/port.h"
#include "link/virt.h"

namespace quern {

inline constexpr const char* kAdapterMakerWord = "VEXOR";
inline constexpr std::uint32_t kAdapterBaud = 500000;
// The chip's latency timer (LatencyTimer setting): how long it keeps a partly filled
// packet. At 1 ms every packet of a reply leaves short, so each bulk-in transfer ends
// after one and a reader not scheduled for 20 ms runs the chip's FIFO over; 2 ms holds
// a reader stalled for 100 ms in every 250 ms.
inline constexpr int kDefaultLatencyMs = 2;
inline constexpr int kMinLatencyMs = 1, kMaxLatencyMs = 16;

// The port operations over a D2XX function table. The table is shared: the simulator or
// a test may hold it too.
class D2xxPort final : public TPort {
 public:
  // `latencyMs` is clamped to kMinLatencyMs .. kMaxLatencyMs.
  explicit D2xxPort(std::shared_ptr<D2xxApi> api, int latencyMs = kDefaultLatencyMs);
  ~D2xxPort() override;

  PortStatus ListDevices(std::uint32_t& count) override;
  PortStatus ListDeviceByIndex(std::uint32_t index, std::span<char> text,
                               std::uint32_t flags) override;
  PortStatus SetDataCharacteristics(PortHandle h, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity) override;
  PortStatus ClosePort(PortHandle h) override;
  PortStatus SetDtr(PortHandle h) override;
  PortStatus ClrDtr(PortHandle h) override;
  PortStatus SetRts(PortHandle h) override;
  PortStatus ClrRts(PortHandle h) override;
  PortStatus Purge(PortHandle h, std::uint32_t mask) override;
  void WaitReadable(PortHandle h, std::chrono::microseconds limit) override;
  PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t& written) override;
  PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& read) override;
  PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) override;
  PortStatus GetModemStatus(PortHandle h, std::uint32_t& status) override;
  bool StartCommunication(PortHandle& handle, TPortLog& log) override;
  std::string OpenFailure() const override { return openFailure_; }
  std::uint32_t Overruns() const override { return totalOverruns_.load(); }
  std::uint32_t TransferErrors() const override { return totalTransferErrors_.load(); }

 private:
  std::shared_ptr<D2xxApi> api_;
  std::string openFailure_;
  TPortLog* log_ = nullptr;  // the link, which owns this port
  // Takes in the overruns and transfer errors of the open handle not counted yet.
  void CountOverruns(PortHandle h);
  FT_DWORD overruns_ = 0, transferErrors_ = 0;  // of the open handle, counted
  std::atomic<std::uint32_t> totalOverruns_{0}, totalTransferErrors_{0};
  int latency_ = kDefaultLatencyMs;
};

class TD2X final : public TVirt {
 public:
  explicit TD2X(std::shared_ptr<D2xxApi> api, std::filesystem::path programFolder = {},
                int latencyMs = kDefaultLatencyMs);
};

}  // namespace quern
