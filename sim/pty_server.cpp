// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace quern::sim {

namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

PtyServer::PtyServer(std::unique_ptr<VirtualAdapter> adapter) : adapter_(std::move(adapter)) {}

PtyServer::~PtyServer() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyServer::Open(std::string& error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    error = Errno("posix_openpt");
    return false;
  }
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error = Errno("grantpt/unlockpt");
    return false;
  }
  char name[128] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    error = Errno("ptsname");
    return false;
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    error = Errno("open pty");
    return false;
  }
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) {
    error = Errno("tcgetattr");
    return false;
  }
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B500000);
  ::cfsetospeed(&t, B500000);
  if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
    error = Errno("tcsetattr");
    return false;
  }
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  return true;
}

bool PtyServer::Serve(const std::atomic<bool>& stop, std::string& error) {
  using namespace std::chrono;
  // The line's timing is this thread's: the kernel's default slack (50 us) on its waits
  // would make every byte it hands over on time leave late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::vector<std::uint8_t> buffer(4096);
  while (!stop.load()) {
    // Hand over what is due; wait for the host or for the next paced byte.
    if (const std::size_t due = adapter_->Available(); due > 0) {
      const std::size_t at = pending_.size();
      pending_.resize(at + due);
      pending_.resize(at + adapter_->Read(std::span(pending_).subspan(at)));
    }
    while (!pending_.empty()) {
      const ssize_t n = ::write(master_, pending_.data(), pending_.size());
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) break;
        error = Errno("write pty");
        return false;
      }
      pending_.erase(pending_.begin(), pending_.begin() + n);
    }
    // Woken when the next byte is due, to the microsecond: a wait rounded to whole
    // milliseconds would hold a reply's first byte back by up to one, and its parts too.
    auto timeout = nanoseconds(milliseconds(20));
    if (const auto next = adapter_->NextArrival())
      timeout = std::clamp(duration_cast<nanoseconds>(*next - adapter_->Clock().Steady()), nanoseconds(0), timeout);
    // A byte that fell due since the hand-over is no next arrival any more (the last of a
    // reply would otherwise wait for the 20 ms above): asked after it, so none slips by.
    if (pending_.empty() && adapter_->Available() > 0) timeout = nanoseconds(0);
    const timespec wait{static_cast<time_t>(timeout.count() / 1'000'000'000), static_cast<long>(timeout.count() % 1'000'000'000)};
    pollfd p{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    const int ready = ::ppoll(&p, 1, &wait, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      error = Errno("poll pty");
      return false;
    }
    if (ready > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n > 0) {
        adapter_->Write(std::span(buffer.data(), static_cast<std::size_t>(n)));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
        error = Errno("read pty");
        return false;
      }
    }
  }
  return true;
}

}  // namespace quern::sim
