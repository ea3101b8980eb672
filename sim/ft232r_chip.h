// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An FT232R as the host's USB stack sees it: the FTDI vendor requests, the bulk-out
// endpoint into its UART and the bulk-in endpoint out of its 256-byte receive FIFO, in
// 64-byte packets that start with the two status bytes. A packet leaves when the FIFO
// holds a packet's worth of data, when the latency timer runs out, or at once when the
// enabled event character has arrived behind another byte (what the FIFO holds up to it
// leaves; as the first byte in the FIFO it does not count); an idle chip
// sends a status-only packet every latency period. A simulated adapter sits on the UART.
//
// Paced, the adapter's bytes arrive as the 500 000 baud line delivers them and bytes
// that find the FIFO full are lost (the overrun bit of the next packet says so).
// Unpaced, the line is as fast as the host reads: nothing is lost and a packet with
// data leaves at once, so long downloads run in test time.
//
// The host side may be called from two threads (a reader and the caller of the control
// requests); the chip serialises them.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sim/virtual_adapter.h"

namespace quern::sim {

// libusb's result codes, which the chip's host side returns.
enum UsbResult : int {
  kUsbOk = 0,
  kUsbIo = -1,
  kUsbInvalidParam = -2,
  kUsbAccess = -3,
  kUsbNoDevice = -4,
  kUsbNotFound = -5,
  kUsbBusy = -6,
  kUsbTimeout = -7,
  kUsbPipe = -9,
  kUsbNotSupported = -12,
};

// Line status bits of the second status byte.
inline constexpr std::uint8_t kLineOverrun = 0x02;
inline constexpr std::uint8_t kLineIdle = 0x60;  // transmitter holding register and shift register empty

// The baud rate an FT232R runs at for a divisor request (wValue, wIndex).
std::uint32_t Ft232rBaud(std::uint16_t value, std::uint16_t index);

class Ft232rChip {
 public:
  static constexpr int kPacketSize = 64;
  static constexpr std::size_t kFifoSize = 256;
  static constexpr std::uint32_t kAdapterBaud = 500000;

  Ft232rChip(std::unique_ptr<VirtualAdapter> adapter, bool paced);

  // A vendor request; the bytes transferred or a UsbResult.
  int Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
              std::uint8_t* data, std::uint16_t length);
  // Bulk-out into the UART; kUsbOk with `actual` bytes taken.
  int BulkOut(const std::uint8_t* data, int length, int& actual);
  // Bulk-in: packets until a short one or `length` is full; kUsbTimeout when the time ran
  // out first (with what was transferred before in `actual`). A zero timeout waits as
  // long as it takes. `queuedBefore`: this transfer was waiting while the one before it
  // ran, so the host controller never stopped fetching.
  int BulkIn(std::uint8_t* data, int length, int& actual, std::chrono::milliseconds timeout,
             bool queuedBefore = false);

  // The plug: unplugged, every transfer fails with kUsbNoDevice.
  void Unplug();
  bool Plugged() const;

  // What happens when a logger command goes out: the plug is pulled, or the host stops
  // fetching packets for a while (the FIFO keeps filling).
  struct CommandEffect {
    bool unplug = false;
    std::chrono::milliseconds stallReads{0};
  };
  // Called with every logger command text on its way to the adapter.
  std::function<CommandEffect(const std::string&)> OnLoggerCommand;

  std::uint32_t Baud() const;
  int Latency() const;
  // The event character request's value: the character, and 0x100 when it is enabled.
  std::uint16_t EventChar() const;
  int Overruns() const;  // bytes lost in the FIFO
  bool Dtr() const;
  bool Rts() const;
  std::uint16_t FlowControl() const;
  std::chrono::nanoseconds WireTime() const;  // the adapter's modelled line time so far
  VirtualAdapter& Adapter() { return *adapter_; }

 private:
  using Clock = std::chrono::steady_clock;
  bool LineUsable() const;
  // The UART's bytes into the FIFO; with a pending `transfer`, a full FIFO empties into it.
  void Fill(std::uint8_t* transfer, int length, int& actual);
  int Packet(std::uint8_t* out, bool full);  // one packet from the FIFO
  bool EventCharIs(std::uint8_t b) const;

  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::unique_ptr<VirtualAdapter> adapter_;
  bool paced_;
  bool plugged_ = true;
  std::deque<std::uint8_t> fifo_;
  bool overrunPending_ = false;
  int overruns_ = 0;
  std::uint32_t baud_ = 9600;
  std::uint16_t dataFormat_ = 8;  // 8 data bits, no parity, 1 stop bit
  std::uint16_t flow_ = 0;
  int latency_ = 16;
  std::uint16_t eventChar_ = 0;
  std::size_t flushDue_ = 0;  // FIFO bytes that leave at once: up to the last event character
  bool dtr_ = false, rts_ = false;
  Clock::time_point lastPacket_{};
  Clock::time_point stalledUntil_{};
  bool stalled_ = false;  // the host stopped fetching and has not fetched since
};

}  // namespace quern::sim
