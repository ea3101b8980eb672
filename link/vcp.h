// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TVCP: the adapter link over the serial-port driver of its USB chip (termios on
// /dev/ttyUSB<N> or any device path, e.g. a pseudo-terminal of the simulator).
#include <filesystem>
#include <string>
#include <termios.h>

#include "link/port.h"
#include "link/virt.h"

namespace quern {

// The device path of a port setting: a number N fills `serialDevicePattern` (the
// SerialDevice setting, e.g. "/dev/ttyUSB%d"); anything else is a path as it stands.
std::string SerialDevicePath(const std::string& portSetting,
                             const std::string& serialDevicePattern = "/dev/ttyUSB%d");

// Why a serial device could not be opened, for the user: no such device, no permission
// (udev rule or dialout group), busy.
std::string SerialOpenCause(int errnum);

// The port operations over a termios device. Opened O_NOCTTY|O_NONBLOCK, locked
// (flock: a second instance is told the port is busy) and exclusive (TIOCEXCL), low
// latency, raw 8N1 at 500000 baud; the settings found at open are restored on close.
class SerialPort final : public TPort {
 public:
  SerialPort(std::string devicePath, int comPort);
  ~SerialPort() override;

  const std::string& DevicePath() const { return path_; }
  int ComPort() const { return comPort_; }
  int Baud() const { return baud_; }

  // 1 while the device path exists: a serial port has no D2XX device behind it.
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
  PortStatus WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count,
                       std::uint32_t& written) override;
  PortStatus ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count,
                      std::uint32_t& read) override;
  PortStatus GetQueueStatus(PortHandle h, std::uint32_t& count) override;
  PortStatus GetModemStatus(PortHandle h, std::uint32_t& status) override;
  // Throws ELinkError "Cannot open port %d" (with the cause and path) when the device
  // cannot be opened, "Cannot set baudrate %d" when the line cannot be set.
  bool StartCommunication(PortHandle& handle, TPortLog& log) override;
  // poll() on the descriptor.
  void WaitReadable(PortHandle h, std::chrono::microseconds limit) override;
  std::string OpenFailure() const override { return openFailure_; }

 private:
  PortStatus ModemLine(PortHandle h, int line, bool on);

  std::string path_;
  int comPort_;
  int baud_ = -1;
  bool isPty_ = false;
  std::string openFailure_;
  bool haveSaved_ = false;
  termios saved_{};
};

class TVCP final : public TVirt {
 public:
  TVCP(int comPort, const std::string& serialDevicePattern = "/dev/ttyUSB%d",
       std::filesystem::path programFolder = {});
  // A device path given directly (the --port option).
  TVCP(const std::string& devicePath, std::filesystem::path programFolder = {});

  int ComPort() const;
  int Baud() const;
  const std::string& DevicePath() const;
};

}  // namespace quern
