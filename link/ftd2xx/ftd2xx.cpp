// SPDX-License-Identifier: GPL-3.0-or-later
// A D2XX-compatible driver library on libftdi1 for the JXA adapter (FTDI 0403:6001).
// It exports the FT_* functions the adapter link resolves by name, with the vendor's C
// signatures, and four of its own (Quern_GetLastError, Quern_WaitReceived,
// Quern_GetOverruns, Quern_GetTransferErrors).
//
// Each open handle has a reader thread that keeps sixteen transfers queued on the chip's
// bulk-in endpoint and gathers the packets into a locked buffer, so the queue status and
// reads answer at once from memory whatever the caller's pace, and the chip's 256-byte
// FIFO (5 ms of the 500 000 baud line) does not run over while the caller, or the
// reader itself, is not scheduled. The reader sees the two status bytes of every packet,
// which libftdi's own read strips: overruns the chip reports are counted and logged.
//
// Listing keeps one libusb context and the strings of the devices it has read for the
// whole process (a library standing in for a driver keeps its bus in process state);
// every failure leaves its cause, with libftdi's error text, for Quern_GetLastError.
#include <libftdi1/ftdi.h>
#include <libusb.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/d2xx_api.h"

namespace {

using quern::FT_DWORD;
using quern::FT_HANDLE;
using quern::FT_STATUS;

constexpr int kVendor = 0x0403;
constexpr int kProduct = 0x6001;
constexpr unsigned kReaderPollMs = 20;       // how soon a reader notices it should stop
constexpr int kDefaultWriteTimeoutMs = 200;  // the adapter's reply limit, not libftdi's 5 s
constexpr std::size_t kReceiveLimit = 1 << 20;
// A transfer ends at the first short packet (about one a millisecond while a reply streams),
// so the queue covers about 16 ms of the reader not being scheduled, plus the FIFO's 5 ms.
constexpr int kTransfers = 16;
constexpr int kTransferSize = 4096;
// A real bus drops a transfer now and then (CRC error, babble); a run this long is a
// broken link, ended as an unplug is.
constexpr int kMaxTransferErrors = 8;
// No data for this long: completed transfers are not queued again until the next write.
constexpr std::chrono::milliseconds kIdleAfter{100};
// Without a setting: a reader thread stalled for 100 ms every 250 ms loses nothing at
// 2 ms (at 1 ms every packet is short, transfers end at each, and 16 of them cover
// only about 16 ms).
constexpr unsigned char kDefaultLatencyMs = 2;
constexpr std::uint8_t kLineOverrun = 0x02;
constexpr std::uint8_t kLineErrors = 0x1E;  // overrun, parity, framing, break

// The cause of each thread's last failure, kept here and not in a thread_local: in a
// library loaded with dlopen that would live in a block glibc takes from malloc, and
// AddressSanitizer's leak check (GCC 12's, at least) mistakes such a block at page
// offset 16 for an old glibc's, then scans the wild range it reads before it and
// crashes at exit.
class LastErrors {
 public:
  void Set(std::string cause) {
    std::lock_guard lock(mutex_);
    causes_[std::this_thread::get_id()] = std::move(cause);
  }
  std::string Get() const {
    std::lock_guard lock(mutex_);
    const auto it = causes_.find(std::this_thread::get_id());
    return it == causes_.end() ? std::string() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::string> causes_;  // ids are reused: it stays small
};

LastErrors& TheLastErrors() {
  static LastErrors errors;
  return errors;
}

FT_STATUS Fail(FT_STATUS status, std::string cause) {
  TheLastErrors().Set(std::move(cause));
  return status;
}

struct FtdiDeleter {
  void operator()(ftdi_context* c) const { ftdi_free(c); }
};
using Context = std::unique_ptr<ftdi_context, FtdiDeleter>;

struct DeviceList {
  ftdi_device_list* head = nullptr;
  ~DeviceList() { ftdi_list_free(&head); }
};

struct Strings {
  std::string serial, description;
};

std::string Where(libusb_device* dev) {
  char text[40];
  std::snprintf(text, sizeof text, "bus %03u device %03u", libusb_get_bus_number(dev), libusb_get_device_address(dev));
  return text;
}

// Why libusb cannot open a device: permission, unplugged, or something else.
std::string OpenCause(libusb_device* dev) {
  libusb_device_handle* h = nullptr;
  const int rc = libusb_open(dev, &h);
  if (rc == 0) {
    libusb_close(h);
    return {};
  }
  if (rc == LIBUSB_ERROR_ACCESS) return "permission denied on " + Where(dev);
  if (rc == LIBUSB_ERROR_NO_DEVICE) return "unplugged: " + Where(dev);
  return std::string(libusb_error_name(rc)) + " on " + Where(dev);
}

bool ReadStrings(ftdi_context* ftdi, libusb_device* dev, Strings& out) {
  char serial[quern::kFtSerialSize + 1] = {};
  char description[quern::kFtDescriptorSize + 1] = {};
  if (ftdi_usb_get_strings(ftdi, dev, nullptr, 0, description, sizeof description, serial, sizeof serial) < 0) {
    std::string cause = OpenCause(dev);
    TheLastErrors().Set((cause.empty() ? "cannot read the USB strings of " + Where(dev) : cause) + " (" +
                        ftdi_get_error_string(ftdi) + ")");
    return false;
  }
  out.serial = serial;
  out.description = description;
  return true;
}

// Calls `visit(index, libusb_device*)` for each adapter chip until it returns true.
template <typename Visit>
FT_STATUS ForEachDevice(ftdi_context* ftdi, Visit visit) {
  DeviceList list;
  const int n = ftdi_usb_find_all(ftdi, &list.head, kVendor, kProduct);
  if (n < 0) return Fail(quern::FT_IO_ERROR, std::string("cannot list USB devices (") + ftdi_get_error_string(ftdi) + ")");
  int index = 0;
  for (ftdi_device_list* d = list.head; d; d = d->next, ++index)
    if (visit(index, d->dev)) break;
  return quern::FT_OK;
}

// One USB context for every listing, and the strings already read, by bus and address.
class Listing {
 public:
  template <typename Call>
  FT_STATUS With(Call call) {
    std::lock_guard lock(mutex_);
    if (!ftdi_) ftdi_.reset(ftdi_new());
    if (!ftdi_) return Fail(quern::FT_INSUFFICIENT_RESOURCES, "cannot start libusb");
    return call(ftdi_.get());
  }
  // Under With's lock.
  bool StringsOf(ftdi_context* ftdi, libusb_device* dev, Strings& out) {
    const auto key = std::make_pair(libusb_get_bus_number(dev), libusb_get_device_address(dev));
    if (const auto it = strings_.find(key); it != strings_.end()) {
      out = it->second;
      return true;
    }
    if (!ReadStrings(ftdi, dev, out)) return false;
    strings_[key] = out;
    return true;
  }

 private:
  std::mutex mutex_;
  Context ftdi_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, Strings> strings_;
};

Listing& TheListing() {
  static Listing listing;
  return listing;
}

void CopyText(const std::string& text, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// One open adapter: the libftdi context and the reader that drains the chip.
class Device {
 public:
  Device(Context ftdi, std::string name) : ftdi_(std::move(ftdi)), name_(std::move(name)) {}
  ~Device() { StopReader(); }

  void Start() {
    unsigned short status = 0;
    if (ftdi_poll_modem_status(ftdi_.get(), &status) == 0) {
      modem_ = static_cast<std::uint8_t>(status & 0xF0);
      line_ = static_cast<std::uint8_t>(status >> 8);
    }
    packet_ = ftdi_->max_packet_size > 2 ? static_cast<int>(ftdi_->max_packet_size) : 64;
    for (Slot& slot : slots_) {
      slot.device = this;
      slot.transfer = libusb_alloc_transfer(0);
      if (slot.transfer)
        libusb_fill_bulk_transfer(slot.transfer, ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->out_ep),
                                  slot.buffer.data(), kTransferSize, &Device::Done, &slot, kReaderPollMs);
    }
    Arm();
    reader_ = std::thread([this] { Read(); });
  }
  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    for (Slot& slot : slots_) {
      libusb_free_transfer(slot.transfer);
      slot.transfer = nullptr;
    }
  }

  ftdi_context* Ftdi() { return ftdi_.get(); }
  // libftdi checks its handle itself; a libusb call made here with none would assert.
  bool HasUsb() const { return ftdi_ && ftdi_->usb_dev; }

  // Every transfer queued again: called before anything that makes the adapter answer.
  // While the line is idle the transfers are left to lapse, so waiting for a logger does
  // not cost a completion every latency period.
  void Arm() {
    lastActivity_ = Clock::now().time_since_epoch().count();
    std::lock_guard lock(slotsMutex_);
    if (stop_ || gone_.load()) return;
    for (Slot& slot : slots_)
      if (slot.transfer && slot.state == Slot::kIdle) Submit(slot);
  }

  FT_STATUS Take(unsigned char* out, FT_DWORD count, FT_DWORD& got) {
    std::unique_lock lock(mutex_);
    if (received_.size() < count && readTimeout_.count() > 0)
      arrived_.wait_for(lock, readTimeout_, [&] { return received_.size() >= count || gone_; });
    got = static_cast<FT_DWORD>(std::min<std::size_t>(count, received_.size()));
    std::copy_n(received_.begin(), got, out);
    received_.erase(received_.begin(), received_.begin() + got);
    if (got == 0 && gone_) return Fail(quern::FT_IO_ERROR, goneText_);
    return quern::FT_OK;
  }
  FT_STATUS Queued(FT_DWORD& count) {
    std::lock_guard lock(mutex_);
    count = static_cast<FT_DWORD>(received_.size());
    if (count == 0 && gone_) return Fail(quern::FT_IO_ERROR, goneText_);
    return quern::FT_OK;
  }
  void Wait(std::chrono::microseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return !received_.empty() || gone_; });
  }
  // Empties the received bytes; true when the chip may still hold some: bytes were
  // waiting, or no packet has shown its FIFO empty since the last byte came.
  bool ClearReceived() {
    std::lock_guard lock(mutex_);
    const bool stale = !received_.empty() || !fifoSeenEmpty_;
    received_.clear();
    return stale;
  }
  FT_DWORD ModemStatus() {
    std::lock_guard lock(mutex_);
    const FT_DWORD status = modem_ | (static_cast<FT_DWORD>(line_ | lineErrors_) << 8);
    lineErrors_ = 0;
    return status;
  }
  FT_DWORD Overruns() const { return overruns_.load(); }
  FT_DWORD TransferErrors() const { return transferErrors_.load(); }
  bool Gone() const { return gone_.load(); }
  std::string GoneText() const {
    std::lock_guard lock(mutex_);
    return goneText_;
  }
  void SetReadTimeout(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    readTimeout_ = t;
  }
  void Wrote() {
    std::lock_guard lock(mutex_);
    lastWrite_ = Clock::now();
  }
  // A write may still be on its way through the chip's transmit FIFO (128 bytes, 2.6 ms).
  bool TransmitMayHold() const {
    std::lock_guard lock(mutex_);
    return Clock::now() - lastWrite_ < std::chrono::milliseconds(3);
  }

  // The settings in force, so a request that would repeat one is not sent. Unknown (-1)
  // until a request set it.
  struct Settings {
    int latency = -1, flow = -1, eventChar = -1, errorChar = -1, lineFormat = -1, dtr = -1, rts = -1;
    long baud = -1;
  } settings;

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    enum State { kIdle, kPending, kRetry };
    Device* device = nullptr;
    libusb_transfer* transfer = nullptr;
    State state = kIdle;
    bool cancelled = false;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kTransferSize);
  };

  // Under slotsMutex_.
  void Submit(Slot& slot) {
    if (libusb_submit_transfer(slot.transfer) == 0) {
      slot.state = Slot::kPending;
      return;
    }
    slot.state = Slot::kRetry;
    ++errorRun_;
  }

  // Several transfers stay queued, so the host controller goes on fetching packets
  // while this thread is not scheduled: the chip's FIFO holds only 5 ms of the line.
  // A transfer that ends in error is queued again from here (after clearing a halt),
  // until kMaxTransferErrors end in a row: then the device counts as gone, as unplugged.
  void Read() {
    for (;;) {
      bool pending = false, retry = false;
      {
        std::lock_guard lock(slotsMutex_);
        for (Slot& slot : slots_) {
          if (stop_ && slot.state == Slot::kPending && !slot.cancelled) {
            libusb_cancel_transfer(slot.transfer);
            slot.cancelled = true;
          }
          pending = pending || slot.state == Slot::kPending;
          retry = retry || slot.state == Slot::kRetry;
        }
      }
      if (!pending && (stop_ || gone_)) break;
      if (retry && !stop_ && !gone_) Retry();
      timeval tv{0, static_cast<long>(kReaderPollMs) * 1000};
      libusb_handle_events_timeout_completed(ftdi_->usb_ctx, &tv, nullptr);
    }
    if (!stop_ && !gone_) MarkGone("the reader stopped");  // never silently
  }

  void Retry() {
    if (halted_.exchange(false)) {
      const int rc = libusb_clear_halt(ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->out_ep));
      if (rc == LIBUSB_ERROR_NO_DEVICE) {
        MarkGone(std::string("unplugged: ") + name_ + " (" + libusb_error_name(rc) + ")");
        return;
      }
    }
    std::lock_guard lock(slotsMutex_);
    if (errorRun_ >= kMaxTransferErrors) {
      MarkGone(name_ + ": " + std::to_string(errorRun_) + " USB transfers in a row ended in error");
      return;
    }
    for (Slot& slot : slots_)
      if (slot.state == Slot::kRetry) Submit(slot);
  }

  static void LIBUSB_CALL Done(libusb_transfer* t) {
    Slot& slot = *static_cast<Slot*>(t->user_data);
    Device& d = *slot.device;
    const bool data = t->actual_length > 2;
    if (t->actual_length > 0) d.Store(t->buffer, t->actual_length);
    const auto now = Clock::now().time_since_epoch().count();
    if (data) d.lastActivity_ = now;
    std::lock_guard lock(d.slotsMutex_);
    slot.cancelled = false;
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED:
      case LIBUSB_TRANSFER_TIMED_OUT:
        d.errorRun_ = 0;
        if (d.stop_ || d.gone_) break;
        if (now - d.lastActivity_.load() > std::chrono::duration_cast<Clock::duration>(kIdleAfter).count()) break;
        d.Submit(slot);
        return;
      case LIBUSB_TRANSFER_CANCELLED:
        break;
      case LIBUSB_TRANSFER_NO_DEVICE:
        slot.state = Slot::kIdle;
        d.MarkGone("unplugged: " + d.name_ + " (" + libusb_error_name(LIBUSB_ERROR_NO_DEVICE) + ")");
        return;
      case LIBUSB_TRANSFER_STALL:
        d.halted_ = true;
        [[fallthrough]];
      default:  // LIBUSB_TRANSFER_ERROR, LIBUSB_TRANSFER_OVERFLOW
        ++d.errorRun_;
        ++d.transferErrors_;
        std::fprintf(stderr, "libquern-ftd2xx: %s: a USB transfer ended in error (%s), queued again\n",
                     d.name_.c_str(), t->status == LIBUSB_TRANSFER_STALL ? "stall" : "error");
        slot.state = Slot::kRetry;
        return;
    }
    slot.state = Slot::kIdle;
  }

  // The device can no longer be reached: every later call fails with `cause`, which is
  // told once on stderr (the link's own error does not name it).
  void MarkGone(const std::string& cause) {
    std::lock_guard lock(mutex_);
    if (gone_) return;
    goneText_ = cause;
    gone_ = true;
    std::fprintf(stderr, "libquern-ftd2xx: %s\n", cause.c_str());
    arrived_.notify_all();
  }

  // Every packet starts with the modem status and the line status.
  void Store(const unsigned char* data, int size) {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (int at = 0; at + 2 <= size; at += packet_) {
      const int n = std::min(packet_, size - at);
      modem_ = data[at] & 0xF0;
      line_ = data[at + 1] & static_cast<std::uint8_t>(~kLineErrors);
      lineErrors_ |= data[at + 1] & kLineErrors;
      // Empty, or sent at once up to the event character: the chip holds nothing more.
      fifoSeenEmpty_ = n == 2 || (settings.eventChar >= 0x100 && data[at + n - 1] == (settings.eventChar & 0xFF));
      if (data[at + 1] & kLineOverrun) {
        const FT_DWORD lost = ++overruns_;
        std::fprintf(stderr, "libquern-ftd2xx: %s: receive overrun, bytes were lost in the chip (%u so far)\n",
                     name_.c_str(), lost);
      }
      if (received_.size() + static_cast<std::size_t>(n - 2) > kReceiveLimit) {
        ++overruns_;
        continue;
      }
      received_.insert(received_.end(), data + at + 2, data + at + n);
      any = any || n > 2;
    }
    if (any) arrived_.notify_all();
  }

  Context ftdi_;
  std::string name_;
  int packet_ = 64;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};
  std::atomic<bool> halted_{false};
  std::atomic<FT_DWORD> overruns_{0};
  std::atomic<Clock::rep> lastActivity_{0};
  std::mutex slotsMutex_;
  struct SlotArray {
    // Slots stay where they are: the transfers point at them.
    Slot items[kTransfers];
    Slot* begin() { return items; }
    Slot* end() { return items + kTransfers; }
  } slots_;
  int errorRun_ = 0;        // transfers ended in error since the last that completed
  std::atomic<FT_DWORD> transferErrors_{0};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<unsigned char> received_;
  std::uint8_t modem_ = 0, line_ = 0, lineErrors_ = 0;
  bool fifoSeenEmpty_ = false;
  std::string goneText_;
  Clock::time_point lastWrite_{};
  std::chrono::milliseconds readTimeout_{0};
};

// The USB handles of the open devices, so that a signal that ends the process, or an
// exit that skips FT_Close, still releases each interface (libftdi's detach mode then
// gives the device back to ftdi_sio, and /dev/ttyUSB* returns without re-plugging).
// Atomics only: the signal handler reads them.
constexpr int kMaxOpen = 8;
std::array<std::atomic<libusb_device_handle*>, kMaxOpen> openHandles{};

void ReleaseOpenInterfaces() {
  for (auto& slot : openHandles)
    if (libusb_device_handle* h = slot.exchange(nullptr)) libusb_release_interface(h, 0);
}

void OnFatalSignal(int sig) {
  alarm(2);  // a release that cannot finish must not keep a dying process alive
  ReleaseOpenInterfaces();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Only signals the program leaves at their default get the handler: its own handling,
// and signals it takes with sigwait, stay as they are.
void WatchFatalSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(ReleaseOpenInterfaces);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGPIPE, SIGTERM,
                          SIGUSR1, SIGUSR2, SIGALRM}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = OnFatalSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_NODEFER;
      sigaction(sig, &action, nullptr);
    }
  });
}

void Register(libusb_device_handle* h) {
  for (auto& slot : openHandles) {
    libusb_device_handle* empty = nullptr;
    if (slot.compare_exchange_strong(empty, h)) return;
  }
}
void Unregister(libusb_device_handle* h) {
  for (auto& slot : openHandles) {
    libusb_device_handle* mine = h;
    slot.compare_exchange_strong(mine, nullptr);
  }
}

Device* Dev(FT_HANDLE h) { return static_cast<Device*>(h); }

FT_STATUS Result(Device& d, int rc, const char* what) {
  if (rc >= 0) return quern::FT_OK;
  if (d.Gone()) return Fail(quern::FT_IO_ERROR, std::string(what) + ": unplugged");
  return Fail(quern::FT_IO_ERROR, std::string(what) + ": " + ftdi_get_error_string(d.Ftdi()));
}

// Why the open failed, from libftdi's code and what libusb says about the device.
FT_STATUS OpenFailure(ftdi_context* ftdi, libusb_device* dev, int rc, const std::string& name) {
  const std::string text = std::string(" (") + ftdi_get_error_string(ftdi) + ")";
  if (const std::string cause = OpenCause(dev); !cause.empty()) {
    const bool unplugged = cause.rfind("unplugged", 0) == 0;
    return Fail(unplugged ? quern::FT_DEVICE_NOT_FOUND : quern::FT_DEVICE_NOT_OPENED, cause + text);
  }
  if (rc == -5 || rc == -3) return Fail(quern::FT_DEVICE_NOT_OPENED, "busy: " + name + " is held by another program" + text);
  if (rc == -8) return Fail(quern::FT_DEVICE_NOT_OPENED, "permission denied on " + Where(dev) + text);
  return Fail(quern::FT_DEVICE_NOT_OPENED, "cannot open " + name + text);
}

}  // namespace

#define FT_EXPORT extern "C" __attribute__((visibility("default")))

FT_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  return TheListing().With([&](ftdi_context* ftdi) -> FT_STATUS {
    if (flags & quern::FT_LIST_NUMBER_ONLY) {
      if (!arg1) return quern::FT_INVALID_PARAMETER;
      FT_DWORD count = 0;
      const FT_STATUS s = ForEachDevice(ftdi, [&](int, libusb_device*) {
        ++count;
        return false;
      });
      *static_cast<FT_DWORD*>(arg1) = count;
      return s;
    }
    if (!(flags & quern::FT_LIST_BY_INDEX) || !arg2) return quern::FT_INVALID_ARGS;
    const auto wanted = static_cast<int>(reinterpret_cast<std::uintptr_t>(arg1));
    const bool serial = (flags & quern::FT_OPEN_BY_SERIAL_NUMBER) != 0;
    FT_STATUS status = Fail(quern::FT_DEVICE_NOT_FOUND, "not found: no FTDI device with index " + std::to_string(wanted));
    const FT_STATUS s = ForEachDevice(ftdi, [&](int index, libusb_device* dev) {
      if (index != wanted) return false;
      Strings strings;
      if (!TheListing().StringsOf(ftdi, dev, strings)) {
        status = quern::FT_DEVICE_NOT_OPENED;  // the cause is the last error
        CopyText("", arg2, 1);
        return true;
      }
      CopyText(serial ? strings.serial : strings.description, arg2,
               serial ? quern::kFtSerialSize : quern::kFtDescriptorSize);
      status = quern::FT_OK;
      return true;
    });
    return s != quern::FT_OK ? s : status;
  });
}

FT_EXPORT FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  if (!arg1 || !handle) return quern::FT_INVALID_PARAMETER;
  if (flags != quern::FT_OPEN_BY_DESCRIPTION && flags != quern::FT_OPEN_BY_SERIAL_NUMBER) return quern::FT_NOT_SUPPORTED;
  const std::string wanted = static_cast<const char*>(arg1);
  Context ftdi(ftdi_new());
  if (!ftdi) return Fail(quern::FT_INSUFFICIENT_RESOURCES, "cannot start libusb");
  // libftdi unbinds ftdi_sio on open; reattach it on close so /dev/ttyUSB* comes back.
  ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  FT_STATUS status = Fail(quern::FT_DEVICE_NOT_FOUND, "not found: no FTDI device \"" + wanted + "\"");
  bool opened = false;
  std::string unread;
  ForEachDevice(ftdi.get(), [&](int, libusb_device* dev) {
    Strings strings;
    if (!ReadStrings(ftdi.get(), dev, strings)) {
      unread = TheLastErrors().Get();
      return false;
    }
    const std::string& key = flags == quern::FT_OPEN_BY_DESCRIPTION ? strings.description : strings.serial;
    if (key != wanted) return false;
    const int rc = ftdi_usb_open_dev(ftdi.get(), dev);
    opened = rc == 0 && ftdi->usb_dev;
    if (!opened) status = OpenFailure(ftdi.get(), dev, rc, "\"" + wanted + "\"");
    return true;
  });
  if (!opened) {
    // A device whose strings could not be read may be the one: say why.
    if (status == quern::FT_DEVICE_NOT_FOUND && !unread.empty()) return Fail(quern::FT_DEVICE_NOT_OPENED, unread);
    return status;
  }
  WatchFatalSignals();
  Register(ftdi->usb_dev);
  ftdi_context* f = ftdi.get();
  f->usb_write_timeout = kDefaultWriteTimeoutMs;
  // Single-byte replies would otherwise wait 16 ms in the chip; the adapter has no
  // handshake lines, so flow control stays off.
  if (ftdi_set_latency_timer(f, kDefaultLatencyMs) < 0 || ftdi_setflowctrl(f, SIO_DISABLE_FLOW_CTRL) < 0) {
    const std::string text = std::string("cannot set up \"") + wanted + "\" (" + ftdi_get_error_string(f) + ")";
    Unregister(f->usb_dev);
    ftdi_usb_close(f);
    return Fail(quern::FT_DEVICE_NOT_OPENED, text);
  }
  auto device = std::make_unique<Device>(std::move(ftdi), wanted);
  device->settings.latency = kDefaultLatencyMs;
  device->settings.flow = SIO_DISABLE_FLOW_CTRL;
  device->settings.baud = device->Ftdi()->baudrate;  // libftdi's open sets 9600
  device->Start();
  *handle = device.release();
  return quern::FT_OK;
}

namespace {

// A handle that can still reach the chip, or why not.
FT_STATUS Usable(FT_HANDLE h) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if (!Dev(h)->HasUsb()) return Fail(quern::FT_INVALID_HANDLE, "the device has no USB handle (closed)");
  return quern::FT_OK;
}

// Sends a setting unless it is already in force; the known value is updated when it was sent.
template <typename Send>
FT_STATUS Setting(FT_HANDLE h, int Device::Settings::*known, int wanted, const char* what, Send send) {
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  int& value = Dev(h)->settings.*known;
  if (value == wanted) return quern::FT_OK;
  const FT_STATUS s = Result(*Dev(h), send(Dev(h)->Ftdi()), what);
  value = s == quern::FT_OK ? wanted : -1;
  return s;
}

}  // namespace

FT_EXPORT FT_STATUS FT_Close(FT_HANDLE h) {
  if (!h) return quern::FT_INVALID_HANDLE;
  std::unique_ptr<Device> device(Dev(h));
  device->StopReader();
  if (!device->HasUsb()) return quern::FT_OK;
  Unregister(device->Ftdi()->usb_dev);
  // Releasing the interface gives the device back to ftdi_sio (the detach mode above).
  const int rc = ftdi_usb_close(device->Ftdi());
  return rc < 0 ? Fail(quern::FT_IO_ERROR, std::string("close: ") + ftdi_get_error_string(device->Ftdi()))
                : quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) {
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  Device& d = *Dev(h);
  if (d.settings.baud == static_cast<long>(baud)) return quern::FT_OK;
  if (ftdi_set_baudrate(d.Ftdi(), static_cast<int>(baud)) < 0) {
    d.settings.baud = -1;
    return Fail(quern::FT_INVALID_BAUD_RATE, std::string("baud rate: ") + ftdi_get_error_string(d.Ftdi()));
  }
  d.settings.baud = static_cast<long>(baud);
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, unsigned char wordLength, unsigned char stopBits,
                                              unsigned char parity) {
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
    return h ? quern::FT_INVALID_PARAMETER : quern::FT_INVALID_HANDLE;
  const ftdi_bits_type bits = wordLength == 7 ? BITS_7 : BITS_8;
  const ftdi_stopbits_type stop = stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
  const ftdi_parity_type par = static_cast<ftdi_parity_type>(parity);  // NONE ODD EVEN MARK SPACE, as D2XX
  return Setting(h, &Device::Settings::lineFormat, wordLength | stopBits << 8 | parity << 16, "line format",
                 [&](ftdi_context* f) { return ftdi_set_line_property(f, bits, stop, par); });
}

namespace {
FT_STATUS Line(FT_HANDLE h, bool dtr, int value) {
  if (h && Dev(h)->HasUsb()) Dev(h)->Arm();  // a reset of the adapter may make it speak
  if (dtr) return Setting(h, &Device::Settings::dtr, value, "DTR", [&](ftdi_context* f) { return ftdi_setdtr(f, value); });
  return Setting(h, &Device::Settings::rts, value, "RTS", [&](ftdi_context* f) { return ftdi_setrts(f, value); });
}
}  // namespace

FT_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE h) { return Line(h, true, 1); }
FT_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE h) { return Line(h, true, 0); }
FT_EXPORT FT_STATUS FT_SetRts(FT_HANDLE h) { return Line(h, false, 1); }
FT_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE h) { return Line(h, false, 0); }

FT_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, unsigned char ms) {
  if (ms < 1) return h ? quern::FT_INVALID_PARAMETER : quern::FT_INVALID_HANDLE;
  return Setting(h, &Device::Settings::latency, static_cast<int>(ms), "latency timer",
                 [&](ftdi_context* f) { return ftdi_set_latency_timer(f, ms); });
}

FT_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, FT_DWORD readMs, FT_DWORD writeMs) {
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  Dev(h)->SetReadTimeout(std::chrono::milliseconds(readMs));
  Dev(h)->Ftdi()->usb_write_timeout = static_cast<int>(writeMs);
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE h, unsigned short mode, unsigned char xon, unsigned char xoff) {
  const int key = mode == SIO_XON_XOFF_HS ? mode | xon << 16 | xoff << 24 : mode;
  return Setting(h, &Device::Settings::flow, key, "flow control", [&](ftdi_context* f) {
    return mode == SIO_XON_XOFF_HS ? ftdi_setflowctrl_xonxoff(f, xon, xoff) : ftdi_setflowctrl(f, mode);
  });
}

FT_EXPORT FT_STATUS FT_SetChars(FT_HANDLE h, unsigned char eventChar, unsigned char eventEnable, unsigned char errorChar,
                                unsigned char errorEnable) {
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  if (const FT_STATUS s = Setting(h, &Device::Settings::eventChar, eventChar | (eventEnable ? 0x100 : 0), "event character",
                                  [&](ftdi_context* f) { return ftdi_set_event_char(f, eventChar, eventEnable); });
      s != quern::FT_OK)
    return s;
  return Setting(h, &Device::Settings::errorChar, errorChar | (errorEnable ? 0x100 : 0), "error character",
                 [&](ftdi_context* f) { return ftdi_set_error_char(f, errorChar, errorEnable); });
}

// At most one request, and none the exchange does not need. The chip's receive side is
// flushed only when it may hold bytes: some were waiting here, or no packet has shown its
// FIFO empty since the last byte came (a status-only packet, or one the event character
// sent, which a logger reply ends with). Bytes the adapter sends after such a packet
// would arrive after a flush request too. The transmit side is flushed only within 3 ms
// of a write: FT_Write returns when the chip has taken the bytes, and its UART has sent
// the 128 its FIFO holds 2.6 ms later, so once a reply has been read nothing is left.
FT_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, FT_DWORD mask) {
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  Device& d = *Dev(h);
  const bool rx = (mask & quern::FT_PURGE_RX) && d.ClearReceived();
  const bool tx = (mask & quern::FT_PURGE_TX) && d.TransmitMayHold();
  // The tc*flush calls have the meanings of tcflush(3); the older purge calls were inverted.
  int rc = 0;
  if (rx && tx) rc = ftdi_tcioflush(d.Ftdi());
  else if (rx) rc = ftdi_tciflush(d.Ftdi());
  else if (tx) rc = ftdi_tcoflush(d.Ftdi());
  if (rx) d.ClearReceived();  // what came in while the request ran
  return Result(d, rc, "purge");
}

FT_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* written) {
  if (written) *written = 0;
  if (const FT_STATUS s = Usable(h); s != quern::FT_OK) return s;
  Device& d = *Dev(h);
  if (d.Gone()) return Fail(quern::FT_IO_ERROR, "write: " + d.GoneText());
  d.Arm();  // the reply must find transfers queued
  ftdi_context* f = d.Ftdi();
  int done = 0;
  // One transfer: on a time-out the bytes that went out are still reported, as D2XX does.
  const int rc = libusb_bulk_transfer(f->usb_dev, static_cast<unsigned char>(f->in_ep), static_cast<unsigned char*>(buffer),
                                      static_cast<int>(count), &done, static_cast<unsigned>(f->usb_write_timeout));
  d.Wrote();
  if (written) *written = static_cast<FT_DWORD>(done);
  if (rc == LIBUSB_ERROR_NO_DEVICE) return Fail(quern::FT_IO_ERROR, "write: unplugged");
  if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return Fail(quern::FT_IO_ERROR, std::string("write: ") + libusb_error_name(rc));
  return quern::FT_OK;
}

// Delivers what has arrived, up to `count`; it waits for missing bytes only as long as
// FT_SetTimeouts asked (not at all by default).
FT_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* read) {
  if (!h) return quern::FT_INVALID_HANDLE;
  FT_DWORD got = 0;
  const FT_STATUS s = Dev(h)->Take(static_cast<unsigned char*>(buffer), count, got);
  if (read) *read = got;
  return s;
}

FT_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* rxBytes) {
  if (!h || !rxBytes) return quern::FT_INVALID_HANDLE;
  return Dev(h)->Queued(*rxBytes);
}

FT_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE h, FT_DWORD* modemStatus) {
  if (!h || !modemStatus) return quern::FT_INVALID_HANDLE;
  if (Dev(h)->HasUsb()) Dev(h)->Arm();  // the status comes with the packets
  // Low byte: modem lines, next byte: line status with the errors seen since the last call.
  *modemStatus = Dev(h)->ModemStatus();
  return quern::FT_OK;
}

// The cause of this thread's last failure ("permission denied on bus 001 device 007 ...").
FT_EXPORT FT_STATUS Quern_GetLastError(char* buffer, FT_DWORD size) {
  if (!buffer || size == 0) return quern::FT_INVALID_PARAMETER;
  CopyText(TheLastErrors().Get(), buffer, size);
  return quern::FT_OK;
}

// Returns when received bytes wait or after `micros`, without spinning.
FT_EXPORT FT_STATUS Quern_WaitReceived(FT_HANDLE h, FT_DWORD micros) {
  if (!h) return quern::FT_INVALID_HANDLE;
  Dev(h)->Wait(std::chrono::microseconds(micros));
  return quern::FT_OK;
}

// USB transfers that ended in error (and were queued again) since the handle was opened.
FT_EXPORT FT_STATUS Quern_GetTransferErrors(FT_HANDLE h, FT_DWORD* count) {
  if (!h || !count) return quern::FT_INVALID_HANDLE;
  *count = Dev(h)->TransferErrors();
  return quern::FT_OK;
}

// Overruns reported by the chip since the handle was opened.
FT_EXPORT FT_STATUS Quern_GetOverruns(FT_HANDLE h, FT_DWORD* count) {
  if (!h || !count) return quern::FT_INVALID_HANDLE;
  *count = Dev(h)->Overruns();
  return quern::FT_OK;
}
