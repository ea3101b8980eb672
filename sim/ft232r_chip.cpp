// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/ft232r_chip.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quern::sim {

namespace {

// FTDI vendor requests.
constexpr std::uint8_t kReset = 0, kModemCtrl = 1, kFlowCtrl = 2, kBaud = 3, kData = 4, kPollModem = 5,
                       kEventChar = 6, kErrorChar = 7, kSetLatency = 9, kGetLatency = 10, kBitMode = 11;
constexpr std::uint16_t kResetSio = 0, kPurgeTx = 1, kPurgeRx = 2;  // the meanings libftdi 1.5 gives them
constexpr std::uint8_t kModemLines = 0x30 | 0x01;  // CTS, DSR; the low nibble reads 1
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint16_t kCharEnabled = 0x100;

}  // namespace

std::uint32_t Ft232rBaud(std::uint16_t value, std::uint16_t index) {
  static constexpr std::array<double, 8> kEighths{0, 0.5, 0.25, 0.125, 0.375, 0.625, 0.75, 0.875};
  const unsigned divisor = value & 0x3FFF;
  const unsigned code = ((value >> 14) & 3u) | ((index & 1u) << 2);
  if (code == 0 && divisor == 0) return 3'000'000;
  if (code == 0 && divisor == 1) return 2'000'000;
  return static_cast<std::uint32_t>(std::lround(3'000'000.0 / (divisor + kEighths[code])));
}

Ft232rChip::Ft232rChip(std::unique_ptr<VirtualAdapter> adapter, bool paced)
    : adapter_(std::move(adapter)), paced_(paced) {}

bool Ft232rChip::LineUsable() const {
  // The adapter understands 8N1 at its own speed (the UART's error is far below 3 %).
  const double error = std::abs(static_cast<double>(baud_) - kAdapterBaud) / kAdapterBaud;
  return error < 0.03 && (dataFormat_ & 0x3FFF) == 8;
}

int Ft232rChip::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                        std::uint8_t* data, std::uint16_t length) {
  std::lock_guard lock(mutex_);
  if (!plugged_) return kUsbNoDevice;
  if ((requestType & 0x60) != 0x40) return kUsbPipe;  // only vendor requests
  const bool in = (requestType & 0x80) != 0;
  switch (request) {
    case kReset:
      if (value == kResetSio || value == kPurgeRx) {
        fifo_.clear();
        flushDue_ = 0;
        adapter_->PurgeReceive();
      }
      if (value == kResetSio || value == kPurgeTx) adapter_->PurgeTransmit();
      return 0;
    case kModemCtrl:
      if (value & 0x0100) adapter_->SetDtr(dtr_ = (value & 0x01) != 0);
      if (value & 0x0200) adapter_->SetRts(rts_ = (value & 0x02) != 0);
      return 0;
    case kFlowCtrl:
      flow_ = index & 0xFF00;
      return 0;
    case kBaud:
      baud_ = Ft232rBaud(value, index);
      return 0;
    case kData:
      dataFormat_ = value;
      return 0;
    case kPollModem:
      if (!in || length < 2 || !data) return kUsbPipe;
      data[0] = kModemLines;
      data[1] = static_cast<std::uint8_t>(kLineIdle | (overrunPending_ ? kLineOverrun : 0));
      return 2;
    case kEventChar:
      eventChar_ = value & (kCharEnabled | 0xFF);
      return 0;
    case kErrorChar:
    case kBitMode:
      return 0;
    case kSetLatency:
      latency_ = std::max(1, value & 0xFF);
      return 0;
    case kGetLatency:
      if (!in || length < 1 || !data) return kUsbPipe;
      data[0] = static_cast<std::uint8_t>(latency_);
      return 1;
    default:
      return kUsbPipe;
  }
}

int Ft232rChip::BulkOut(const std::uint8_t* data, int length, int& actual) {
  actual = 0;
  std::lock_guard lock(mutex_);
  if (!plugged_) return kUsbNoDevice;
  actual = length;
  if (!LineUsable()) return kUsbOk;  // garbled on the line: the adapter sees nothing it understands
  if (OnLoggerCommand && length >= 3 && data[1] == 0x55 && data[2] == 0x40) {
    std::string text(reinterpret_cast<const char*>(data) + 3, static_cast<std::size_t>(length - 3));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const CommandEffect effect = OnLoggerCommand(text);
    if (effect.stallReads.count() > 0) stalledUntil_ = Clock::now() + effect.stallReads;
    if (effect.unplug) {
      plugged_ = false;
      written_.notify_all();
      return kUsbNoDevice;
    }
  }
  adapter_->Write(std::span(data, static_cast<std::size_t>(length)));
  written_.notify_all();
  return kUsbOk;
}

void Ft232rChip::Fill(std::uint8_t* transfer, int length, int& actual) {
  std::array<std::uint8_t, 4096> chunk;
  for (;;) {
    const std::size_t room = paced_ ? chunk.size() : std::min(chunk.size(), kFifoSize - fifo_.size());
    if (room == 0) return;
    const std::size_t n = adapter_->Read(std::span(chunk.data(), room));
    if (n == 0) return;
    for (std::size_t i = 0; i < n; ++i) {
      // While a transfer is pending the host controller keeps fetching packets, however
      // late the host's thread wakes.
      if (fifo_.size() == kFifoSize && transfer && length - actual >= kPacketSize) {
        actual += Packet(transfer + actual, true);
        lastPacket_ = Clock::now();
      }
      if (fifo_.size() < kFifoSize) {
        fifo_.push_back(chunk[i]);
        // Not in the first place: a frame that starts and ends with the event character
        // would otherwise leave as a packet of its first byte alone.
        if (EventCharIs(chunk[i]) && fifo_.size() > 1) flushDue_ = fifo_.size();
      } else {
        ++overruns_;
        overrunPending_ = true;
      }
    }
  }
}

bool Ft232rChip::EventCharIs(std::uint8_t b) const {
  return (eventChar_ & kCharEnabled) && b == (eventChar_ & 0xFF);
}

int Ft232rChip::Packet(std::uint8_t* out, bool full) {
  const std::size_t n = full ? kPacketSize - 2 : std::min<std::size_t>(fifo_.size(), kPacketSize - 2);
  out[0] = kModemLines;
  out[1] = static_cast<std::uint8_t>(kLineIdle | (overrunPending_ ? kLineOverrun : 0) | (n > 0 ? kDataReady : 0));
  overrunPending_ = false;
  std::copy_n(fifo_.begin(), n, out + 2);
  fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(n));
  flushDue_ -= std::min(flushDue_, n);
  return static_cast<int>(n) + 2;
}

int Ft232rChip::BulkIn(std::uint8_t* data, int length, int& actual, std::chrono::milliseconds timeout,
                       bool queuedBefore) {
  actual = 0;
  if (length < kPacketSize) return kUsbInvalidParam;  // a packet would overflow the buffer
  const auto deadline = timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point::max();
  std::unique_lock lock(mutex_);
  // What arrived while no transfer was pending (or the host did not fetch) met the FIFO alone.
  bool fetching = queuedBefore && !stalled_;
  for (;;) {
    if (!plugged_) return kUsbNoDevice;
    const auto now = Clock::now();
    Clock::time_point wake = stalledUntil_;
    if (now < stalledUntil_) {
      fetching = false;
      stalled_ = true;  // until the next fill, whichever transfer makes it
    } else {
      Fill(fetching ? data : nullptr, length, actual);
      fetching = true;
      stalled_ = false;
      if (length - actual < kPacketSize) return kUsbOk;
      const auto latency = std::chrono::milliseconds(latency_);
      const bool full = fifo_.size() >= kPacketSize - 2;
      const bool due = now - lastPacket_ >= latency || flushDue_ > 0 || (!paced_ && !fifo_.empty());
      if (full || due) {
        const int n = Packet(data + actual, full);
        actual += n;
        lastPacket_ = now;
        // A short packet ends the transfer, and so does a full buffer.
        if (n < kPacketSize || length - actual < kPacketSize) return kUsbOk;
        continue;
      }
      wake = lastPacket_ + latency;
      // Wake in time to send a full packet.
      if (const auto next = adapter_->NextArrival()) {
        const auto missing = static_cast<std::int64_t>(kPacketSize - 2 - fifo_.size());
        wake = std::min(wake, *next + kByteTime * (missing - 1));
      }
      if (eventChar_ & kCharEnabled)
        if (const auto event = adapter_->NextArrivalOf(static_cast<std::uint8_t>(eventChar_))) wake = std::min(wake, *event);
      // A byte that fell due since the fill is no next arrival any more: take it in now.
      if (paced_ && adapter_->Available() > 0) continue;
    }
    if (wake >= deadline) {
      written_.wait_until(lock, deadline);
      if (Clock::now() >= deadline) return actual > 0 ? kUsbOk : kUsbTimeout;
      continue;
    }
    // A write may bring bytes before the wake time (at once when unpaced).
    written_.wait_until(lock, wake);
  }
}

void Ft232rChip::Unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  written_.notify_all();
}

bool Ft232rChip::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

std::uint32_t Ft232rChip::Baud() const {
  std::lock_guard lock(mutex_);
  return baud_;
}
int Ft232rChip::Latency() const {
  std::lock_guard lock(mutex_);
  return latency_;
}
std::uint16_t Ft232rChip::EventChar() const {
  std::lock_guard lock(mutex_);
  return eventChar_;
}
int Ft232rChip::Overruns() const {
  std::lock_guard lock(mutex_);
  return overruns_;
}
bool Ft232rChip::Dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}
bool Ft232rChip::Rts() const {
  std::lock_guard lock(mutex_);
  return rts_;
}
std::chrono::nanoseconds Ft232rChip::WireTime() const {
  std::lock_guard lock(mutex_);
  return adapter_->WireTime();
}
std::uint16_t Ft232rChip::FlowControl() const {
  std::lock_guard lock(mutex_);
  return flow_;
}

}  // namespace quern::sim
