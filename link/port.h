// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port-operation table that the protocol core (TVirt) runs over. Two real ports
// implement it (D2XX driver, termios serial device); tests and benchmarks use a scripted
// one. Every operation returns a status, 0 on success (the FTDI convention); the handle
// comes first.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace quern {

// Driver handle of an open port. Pointer-sized so a D2XX handle fits.
using PortHandle = std::uintptr_t;
inline constexpr PortHandle kClosedPort = ~PortHandle{0};  // no port open
inline constexpr PortHandle kNoAdapterPort = 0;            // a start matched no adapter

using PortStatus = std::uint32_t;
inline constexpr PortStatus kPortOk = 0;

// What a port reports back to its link while it starts.
class TPortLog {
 public:
  virtual ~TPortLog() = default;
  // A diagnostic message of the port layer (the link's OnMsgZal).
  virtual void PortMessage(const std::string& message) = 0;
  // The USB serial number and descriptor of the device listed last.
  virtual void DeviceListed(const std::string& serial, const std::string& descriptor) = 0;
};

class TPort {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~TPort() = default;

  // Number of adapter devices present. Loads the driver library when there is one.
  virtual PortStatus ListDevices(std::uint32_t& count) = 0;
  // Zero-terminated serial number (flags 0x40000001) or descriptor (0x40000002) of one
  // device, cut to the buffer.
  virtual PortStatus ListDeviceByIndex(std::uint32_t index, std::span<char> text,
                                       std::uint32_t flags) = 0;
  virtual PortStatus SetDataCharacteristics(PortHandle h, std::uint8_t wordLength,
                                            std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual PortStatus ClosePort(PortHandle h) = 0;
  virtual PortStatus SetDtr(PortHandle h) = 0;
  virtual PortStatus ClrDtr(PortHandle h) = 0;
  virtual PortStatus SetRts(PortHandle h) = 0;
  virtual PortStatus ClrRts(PortHandle h) = 0;
  // Empties the driver's buffers; mask 3 = receive and transmit.
  virtual PortStatus Purge(PortHandle h, std::uint32_t mask) = 0;
  virtual PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count,
                               std::uint32_t& written) = 0;
  // Reads at most `count` bytes that are already there; never blocks for more.
  virtual PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& read) = 0;
  // Number of received bytes waiting.
  virtual PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) = 0;
  virtual PortStatus GetModemStatus(PortHandle h, std::uint32_t& status) = 0;
  // Opens and configures the port (line format, 500000 baud, DTR/RTS pulse, purge) and
  // stores the handle; kNoAdapterPort when no adapter matched. May throw ELinkError.
  virtual bool StartCommunication(PortHandle& handle, TPortLog& log) = 0;

  // Why the last start found or opened no adapter (permission, busy, unplugged, not
  // found, the driver library), as a text for the user; empty when it did not fail or
  // the port cannot tell.
  virtual std::string OpenFailure() const { return {}; }
  // Receive overruns (bytes lost in the adapter's chip) reported since the port was made;
  // any thread may ask.
  virtual std::uint32_t Overruns() const { return 0; }
  // USB transfers that ended in error (and were repeated) since the port was made.
  virtual std::uint32_t TransferErrors() const { return 0; }

  // The link's clock and waits; a scripted port replaces them with a virtual clock.
  virtual Clock::time_point Now() { return Clock::now(); }
  // Returns when received bytes may be waiting, or after at most `limit` (it may return
  // sooner). Waits without spinning; the default sleeps for `limit`.
  virtual void WaitReadable(PortHandle h, std::chrono::microseconds limit);
  // A fixed pause (line pulse, restart).
  virtual void Pause(std::chrono::microseconds duration);
};

}  // namespace quern
