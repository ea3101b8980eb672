// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/vcp.h"

#include <fcntl.h>
#include <poll.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "link/d2xx_api.h"

namespace quern {
namespace {

constexpr PortStatus kFailed = FT_IO_ERROR;

int Fd(PortHandle h) { return static_cast<int>(h); }
bool Open(PortHandle h) { return h != kClosedPort && h != kNoAdapterPort; }

bool IsPseudoTerminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // Unix98 pty slaves
}

}  // namespace

std::string SerialDevicePath(const std::string& portSetting, const std::string& serialDevicePattern) {
  const bool number = !portSetting.empty() && std::all_of(portSetting.begin(), portSetting.end(),
                                                          [](unsigned char c) { return c >= '0' && c <= '9'; });
  if (!number) return portSetting;
  // The pattern is a setting: its "%d" is replaced as text, never used as a format.
  std::string path = serialDevicePattern;
  if (const auto pos = path.find("%d"); pos != std::string::npos) path.replace(pos, 2, portSetting);
  else path += portSetting;
  return path;
}

std::string SerialOpenCause(int errnum) {
  switch (errnum) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device (is the adapter plugged in?)";
    case EACCES:
    case EPERM:
      return "permission denied (install the udev rule 60-quern-jxa.rules or join the dialout group)";
    case EBUSY:
      return "busy: another program holds it";
    default:
      return std::strerror(errnum);
  }
}

SerialPort::SerialPort(std::string devicePath, int comPort) : path_(std::move(devicePath)), comPort_(comPort) {}

SerialPort::~SerialPort() = default;

PortStatus SerialPort::ListDevices(std::uint32_t& count) {
  count = access(path_.c_str(), F_OK) == 0 ? 1 : 0;
  return kPortOk;
}

PortStatus SerialPort::ListDeviceByIndex(std::uint32_t, std::span<char> text, std::uint32_t) {
  if (!text.empty()) text[0] = '\0';
  return kPortOk;
}

PortStatus SerialPort::SetDataCharacteristics(PortHandle, std::uint8_t, std::uint8_t, std::uint8_t) {
  return kPortOk;  // the line is set in StartCommunication
}

PortStatus SerialPort::ClosePort(PortHandle h) {
  if (!Open(h)) return kPortOk;
  const int fd = Fd(h);
  if (haveSaved_) tcsetattr(fd, TCSANOW, &saved_);
  haveSaved_ = false;
  ioctl(fd, TIOCNXCL);
  if (close(fd) != 0) throw ELinkError("Nelze uzavrit port");
  return kPortOk;
}

PortStatus SerialPort::ModemLine(PortHandle h, int line, bool on) {
  if (!Open(h)) return kFailed;
  if (ioctl(Fd(h), on ? TIOCMBIS : TIOCMBIC, &line) == 0) return kPortOk;
  return isPty_ ? kPortOk : kFailed;  // a pty has no modem lines
}

PortStatus SerialPort::SetDtr(PortHandle h) { return ModemLine(h, TIOCM_DTR, true); }
PortStatus SerialPort::ClrDtr(PortHandle h) { return ModemLine(h, TIOCM_DTR, false); }
PortStatus SerialPort::SetRts(PortHandle h) { return ModemLine(h, TIOCM_RTS, true); }
PortStatus SerialPort::ClrRts(PortHandle h) { return ModemLine(h, TIOCM_RTS, false); }

PortStatus SerialPort::Purge(PortHandle h, std::uint32_t) {
  if (!Open(h)) return kFailed;
  if (tcflush(Fd(h), TCIFLUSH) != 0) return kFailed;
  return tcflush(Fd(h), TCOFLUSH) == 0 ? kPortOk : kFailed;
}

PortStatus SerialPort::WritePort(PortHandle h, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  if (!Open(h)) return kFailed;
  // The descriptor is non-blocking: wait briefly for room rather than report a short write.
  const auto deadline = Now() + std::chrono::milliseconds{100};
  while (written < count) {
    const ssize_t n = write(Fd(h), data + written, count - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kFailed;
    if (Now() > deadline) break;
    pollfd p{Fd(h), POLLOUT, 0};
    poll(&p, 1, 1);
  }
  return kPortOk;
}

PortStatus SerialPort::ReadPort(PortHandle h, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) {
  read = 0;
  if (!Open(h)) return kFailed;
  while (read < count) {
    const ssize_t n = ::read(Fd(h), data + read, count - read);
    if (n > 0) {
      read += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n == 0 || errno == EAGAIN) break;
    if (errno != EINTR) return kFailed;
  }
  return kPortOk;
}

PortStatus SerialPort::GetQueueStatus(PortHandle h, std::uint32_t& count) {
  count = 0;
  if (!Open(h)) return kFailed;
  int n = 0;
  if (ioctl(Fd(h), FIONREAD, &n) != 0) return kFailed;
  count = static_cast<std::uint32_t>(std::max(n, 0));
  return kPortOk;
}

PortStatus SerialPort::GetModemStatus(PortHandle, std::uint32_t& status) {
  status = 0;
  return kPortOk;
}

void SerialPort::WaitReadable(PortHandle h, std::chrono::microseconds limit) {
  limit = std::clamp(limit, std::chrono::microseconds{1}, std::chrono::microseconds{50'000});
  std::uint32_t queued = 0;
  if (!Open(h) || GetQueueStatus(h, queued) != kPortOk || queued > 0) {
    // Waiting for the rest of a reply that has begun: poll() would return at once.
    std::this_thread::sleep_for(std::min(limit, std::chrono::microseconds{250}));
    return;
  }
  pollfd p{Fd(h), POLLIN, 0};
  const timespec timeout{0, static_cast<long>(std::chrono::nanoseconds(limit).count())};
  if (ppoll(&p, 1, &timeout, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
    std::this_thread::sleep_for(std::min(limit, std::chrono::microseconds{1000}));  // a hung-up pty
}

bool SerialPort::StartCommunication(PortHandle& handle, TPortLog& log) {
  if (handle != kClosedPort) {
    ClosePort(handle);
    handle = kClosedPort;
  }
  const std::string portName = comPort_ >= 0 ? std::to_string(comPort_) : path_;
  spdlog::debug("Opening device: {}", path_);
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  openFailure_.clear();
  if (fd < 0) {
    const int err = errno;
    openFailure_ = fmt::format("{}: {}", path_, SerialOpenCause(err));
    throw ELinkError(fmt::format("Cannot open port {}: {}", portName, openFailure_));
  }
  if (fd == 0) {  // handle 0 means "no adapter"; keep the descriptor away from it
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
    if (fd < 0) throw ELinkError(fmt::format("Cannot open port {}: {}", portName, std::strerror(errno)));
  }
  // A lock every instance of this program takes (it binds root too), and exclusive tty
  // mode against other programs (their open then fails with EBUSY).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno == EWOULDBLOCK ? EBUSY : errno;
    close(fd);
    openFailure_ = fmt::format("{}: {}", path_, SerialOpenCause(err));
    throw ELinkError(fmt::format("Cannot open port {}: {}", portName, openFailure_));
  }
  ioctl(fd, TIOCEXCL);
  // A reply's turnaround should not wait for the driver's 16 ms latency timer (a pty has
  // no such setting).
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
  }
  isPty_ = IsPseudoTerminal(fd);
  baud_ = static_cast<int>(500000);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    close(fd);
    throw ELinkError(fmt::format("Cannot set baudrate {}", baud_));
  }
  saved_ = tio;
  haveSaved_ = true;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  termios withSpeed = tio;
  cfsetispeed(&withSpeed, B500000);
  cfsetospeed(&withSpeed, B500000);
  if (tcsetattr(fd, TCSANOW, &withSpeed) != 0) {
    // A pty has no line speed; raw mode is what matters there.
    if (!isPty_ || tcsetattr(fd, TCSANOW, &tio) != 0) {
      tcsetattr(fd, TCSANOW, &saved_);
      haveSaved_ = false;
      close(fd);
      throw ELinkError("Chyba pri SetCommState");
    }
  }
  spdlog::debug("Setting baudrate: {}", baud_);
  handle = static_cast<PortHandle>(fd);

  if (const PortStatus s = ClrRts(handle); s != kPortOk) log.PortMessage(fmt::format("ClrRTS: Result:{}", s));
  if (const PortStatus s = ClrDtr(handle); s != kPortOk) log.PortMessage(fmt::format("ClrDTR: Result:{}", s));
  Pause(std::chrono::milliseconds{1});
  Pause(std::chrono::milliseconds{10});
  if (const PortStatus s = SetDtr(handle); s != kPortOk) log.PortMessage(fmt::format("SetDTR: Result:{}", s));
  if (const PortStatus s = SetRts(handle); s != kPortOk) log.PortMessage(fmt::format("SetRTS: Result:{}", s));
  Pause(std::chrono::milliseconds{1});
  Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
  return true;
}

namespace {
SerialPort& PortOf(TVirt& link) { return static_cast<SerialPort&>(link.Port()); }
}  // namespace

TVCP::TVCP(int comPort, const std::string& serialDevicePattern, std::filesystem::path programFolder)
    : TVirt(std::make_unique<SerialPort>(SerialDevicePath(std::to_string(comPort), serialDevicePattern), comPort),
            std::move(programFolder)) {}

TVCP::TVCP(const std::string& devicePath, std::filesystem::path programFolder)
    : TVirt(std::make_unique<SerialPort>(devicePath, -1), std::move(programFolder)) {}

int TVCP::ComPort() const { return PortOf(const_cast<TVCP&>(*this)).ComPort(); }
int TVCP::Baud() const { return PortOf(const_cast<TVCP&>(*this)).Baud(); }
const std::string& TVCP::DevicePath() const { return PortOf(const_cast<TVCP&>(*this)).DevicePath(); }

}  // namespace quern
