// A D2XX-compatible driver library on libftdi1 for the JXA adapter (FTDI 0403:6001).
// It exports the FT_* functions the adapter link resolves by name, with the vendor's C
// signatures, and three of its own (Quern_GetLastError, Quern_WaitReceived,
// Quern_GetOverruns).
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

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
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
constexpr std::uint8_t kLineOverrun = 0x02;
constexpr std::uint8_t kLineErrors = 0x1E;  // overrun, parity, framing, break

thread_local std::string lastError;

FT_STATUS Fail(FT_STATUS status, std::string cause) {
  lastError = std::move(cause);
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
    lastError = (cause.empty() ? "cannot read the USB strings of " + Where(dev) : cause) + " (" +
                ftdi_get_error_string(ftdi) + ")";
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
  ~Device() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  void Start() {
    unsigned short status = 0;
    if (ftdi_poll_modem_status(ftdi_.get(), &status) == 0) {
      modem_ = static_cast<std::uint8_t>(status & 0xF0);
      line_ = static_cast<std::uint8_t>(status >> 8);
    }
    reader_ = std::thread([this] { Read(); });
  }
  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  ftdi_context* Ftdi() { return ftdi_.get(); }

  FT_STATUS Take(unsigned char* out, FT_DWORD count, FT_DWORD& got) {
    std::unique_lock lock(mutex_);
    if (received_.size() < count && readTimeout_.count() > 0)
      arrived_.wait_for(lock, readTimeout_, [&] { return received_.size() >= count || gone_; });
    got = static_cast<FT_DWORD>(std::min<std::size_t>(count, received_.size()));
    std::copy_n(received_.begin(), got, out);
    received_.erase(received_.begin(), received_.begin() + got);
    if (got == 0 && gone_) return Fail(quern::FT_IO_ERROR, GoneText());
    return quern::FT_OK;
  }
  FT_STATUS Queued(FT_DWORD& count) {
    std::lock_guard lock(mutex_);
    count = static_cast<FT_DWORD>(received_.size());
    if (count == 0 && gone_) return Fail(quern::FT_IO_ERROR, GoneText());
    return quern::FT_OK;
  }
  void Wait(std::chrono::microseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return !received_.empty() || gone_; });
  }
  void ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }
  FT_DWORD ModemStatus() {
    std::lock_guard lock(mutex_);
    const FT_DWORD status = modem_ | (static_cast<FT_DWORD>(line_ | lineErrors_) << 8);
    lineErrors_ = 0;
    return status;
  }
  FT_DWORD Overruns() const { return overruns_.load(); }
  bool Gone() {
    std::lock_guard lock(mutex_);
    return gone_;
  }
  void SetReadTimeout(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    readTimeout_ = t;
  }

 private:
  std::string GoneText() const { return "unplugged: " + name_ + " (" + libusb_error_name(usbError_) + ")"; }

  // Several transfers stay queued, so the host controller goes on fetching packets
  // while this thread is not scheduled: the chip's FIFO holds only 5 ms of the line.
  void Read() {
    const int packet = ftdi_->max_packet_size > 2 ? static_cast<int>(ftdi_->max_packet_size) : 64;
    struct Slot {
      libusb_transfer* transfer = nullptr;
      std::vector<unsigned char> buffer = std::vector<unsigned char>(kTransferSize);
    };
    std::array<Slot, kTransfers> slots;
    int pending = 0;
    Completion done{this, packet, &pending};
    for (Slot& slot : slots) {
      slot.transfer = libusb_alloc_transfer(0);
      if (!slot.transfer) continue;
      libusb_fill_bulk_transfer(slot.transfer, ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->out_ep),
                                slot.buffer.data(), kTransferSize, &Device::Done, &done, kReaderPollMs);
      if (libusb_submit_transfer(slot.transfer) == 0) ++pending;
    }
    if (pending == 0) MarkGone(LIBUSB_ERROR_IO);
    bool cancelled = false;
    while (pending > 0) {
      if (stop_ && !cancelled) {
        for (Slot& slot : slots)
          if (slot.transfer) libusb_cancel_transfer(slot.transfer);
        cancelled = true;
      }
      timeval tv{0, static_cast<long>(kReaderPollMs) * 1000};
      libusb_handle_events_timeout_completed(ftdi_->usb_ctx, &tv, nullptr);
    }
    for (Slot& slot : slots) libusb_free_transfer(slot.transfer);
  }

  struct Completion {
    Device* device;
    int packet;
    int* pending;
  };

  static void LIBUSB_CALL Done(libusb_transfer* t) {
    auto* c = static_cast<Completion*>(t->user_data);
    Device& d = *c->device;
    if (t->actual_length > 0) d.Store(t->buffer, t->actual_length, c->packet);
    switch (t->status) {
      case LIBUSB_TRANSFER_COMPLETED:
      case LIBUSB_TRANSFER_TIMED_OUT:
        if (!d.stop_ && libusb_submit_transfer(t) == 0) return;
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        break;
      case LIBUSB_TRANSFER_NO_DEVICE:
        d.MarkGone(LIBUSB_ERROR_NO_DEVICE);
        break;
      default:
        d.MarkGone(LIBUSB_ERROR_IO);
        break;
    }
    --*c->pending;
  }

  void MarkGone(int error) {
    std::lock_guard lock(mutex_);
    if (!gone_) usbError_ = error;
    gone_ = true;
    arrived_.notify_all();
  }

  // Every packet starts with the modem status and the line status.
  void Store(const unsigned char* data, int size, int packet) {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (int at = 0; at + 2 <= size; at += packet) {
      const int n = std::min(packet, size - at);
      modem_ = data[at] & 0xF0;
      line_ = data[at + 1] & static_cast<std::uint8_t>(~kLineErrors);
      lineErrors_ |= data[at + 1] & kLineErrors;
      if (data[at + 1] & kLineOverrun) {
        const FT_DWORD n = ++overruns_;
        std::fprintf(stderr, "libquern-ftd2xx: %s: receive overrun, bytes were lost in the chip (%u so far)\n",
                     name_.c_str(), n);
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
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<FT_DWORD> overruns_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<unsigned char> received_;
  std::uint8_t modem_ = 0, line_ = 0, lineErrors_ = 0;
  bool gone_ = false;
  int usbError_ = 0;
  std::chrono::milliseconds readTimeout_{0};
};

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
        status = quern::FT_DEVICE_NOT_OPENED;  // the cause is in lastError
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
      unread = lastError;
      return false;
    }
    const std::string& key = flags == quern::FT_OPEN_BY_DESCRIPTION ? strings.description : strings.serial;
    if (key != wanted) return false;
    const int rc = ftdi_usb_open_dev(ftdi.get(), dev);
    opened = rc == 0;
    if (!opened) status = OpenFailure(ftdi.get(), dev, rc, "\"" + wanted + "\"");
    return true;
  });
  if (!opened) {
    // A device whose strings could not be read may be the one: say why.
    if (status == quern::FT_DEVICE_NOT_FOUND && !unread.empty()) return Fail(quern::FT_DEVICE_NOT_OPENED, unread);
    return status;
  }
  ftdi_context* f = ftdi.get();
  f->usb_write_timeout = kDefaultWriteTimeoutMs;
  // Single-byte replies would otherwise wait 16 ms in the chip; the adapter has no
  // handshake lines, so flow control stays off.
  if (ftdi_set_latency_timer(f, 1) < 0 || ftdi_setflowctrl(f, SIO_DISABLE_FLOW_CTRL) < 0) {
    const std::string text = std::string("cannot set up \"") + wanted + "\" (" + ftdi_get_error_string(f) + ")";
    ftdi_usb_close(f);
    return Fail(quern::FT_DEVICE_NOT_OPENED, text);
  }
  auto device = std::make_unique<Device>(std::move(ftdi), wanted);
  device->Start();
  *handle = device.release();
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_Close(FT_HANDLE h) {
  if (!h) return quern::FT_INVALID_HANDLE;
  std::unique_ptr<Device> device(Dev(h));
  device->StopReader();
  // Releasing the interface gives the device back to ftdi_sio (the detach mode above).
  const int rc = ftdi_usb_close(device->Ftdi());
  return rc < 0 ? Fail(quern::FT_IO_ERROR, std::string("close: ") + ftdi_get_error_string(device->Ftdi()))
                : quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if (ftdi_set_baudrate(Dev(h)->Ftdi(), static_cast<int>(baud)) < 0)
    return Fail(quern::FT_INVALID_BAUD_RATE, std::string("baud rate: ") + ftdi_get_error_string(Dev(h)->Ftdi()));
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, unsigned char wordLength, unsigned char stopBits,
                                              unsigned char parity) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
    return quern::FT_INVALID_PARAMETER;
  const ftdi_bits_type bits = wordLength == 7 ? BITS_7 : BITS_8;
  const ftdi_stopbits_type stop = stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
  const ftdi_parity_type par = static_cast<ftdi_parity_type>(parity);  // NONE ODD EVEN MARK SPACE, as D2XX
  return Result(*Dev(h), ftdi_set_line_property(Dev(h)->Ftdi(), bits, stop, par), "line format");
}

FT_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE h) { return h ? Result(*Dev(h), ftdi_setdtr(Dev(h)->Ftdi(), 1), "DTR") : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE h) { return h ? Result(*Dev(h), ftdi_setdtr(Dev(h)->Ftdi(), 0), "DTR") : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_SetRts(FT_HANDLE h) { return h ? Result(*Dev(h), ftdi_setrts(Dev(h)->Ftdi(), 1), "RTS") : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE h) { return h ? Result(*Dev(h), ftdi_setrts(Dev(h)->Ftdi(), 0), "RTS") : quern::FT_INVALID_HANDLE; }

FT_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, unsigned char ms) {
  return h ? Result(*Dev(h), ftdi_set_latency_timer(Dev(h)->Ftdi(), ms), "latency timer") : quern::FT_INVALID_HANDLE;
}

FT_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, FT_DWORD readMs, FT_DWORD writeMs) {
  if (!h) return quern::FT_INVALID_HANDLE;
  Dev(h)->SetReadTimeout(std::chrono::milliseconds(readMs));
  Dev(h)->Ftdi()->usb_write_timeout = static_cast<int>(writeMs);
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE h, unsigned short mode, unsigned char xon, unsigned char xoff) {
  if (!h) return quern::FT_INVALID_HANDLE;
  ftdi_context* f = Dev(h)->Ftdi();
  const int rc = mode == SIO_XON_XOFF_HS ? ftdi_setflowctrl_xonxoff(f, xon, xoff) : ftdi_setflowctrl(f, mode);
  return Result(*Dev(h), rc, "flow control");
}

FT_EXPORT FT_STATUS FT_SetChars(FT_HANDLE h, unsigned char eventChar, unsigned char eventEnable, unsigned char errorChar,
                                unsigned char errorEnable) {
  if (!h) return quern::FT_INVALID_HANDLE;
  ftdi_context* f = Dev(h)->Ftdi();
  if (const FT_STATUS s = Result(*Dev(h), ftdi_set_event_char(f, eventChar, eventEnable), "event character"); s != quern::FT_OK)
    return s;
  return Result(*Dev(h), ftdi_set_error_char(f, errorChar, errorEnable), "error character");
}

FT_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, FT_DWORD mask) {
  if (!h) return quern::FT_INVALID_HANDLE;
  Device& d = *Dev(h);
  // The tc*flush calls have the meanings of tcflush(3); the older purge calls were inverted.
  int rc = 0;
  if ((mask & quern::FT_PURGE_RX) && (mask & quern::FT_PURGE_TX)) rc = ftdi_tcioflush(d.Ftdi());
  else if (mask & quern::FT_PURGE_RX) rc = ftdi_tciflush(d.Ftdi());
  else if (mask & quern::FT_PURGE_TX) rc = ftdi_tcoflush(d.Ftdi());
  if (mask & quern::FT_PURGE_RX) d.ClearReceived();
  return Result(d, rc, "purge");
}

FT_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* written) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if (written) *written = 0;
  ftdi_context* f = Dev(h)->Ftdi();
  int done = 0;
  // One transfer: on a time-out the bytes that went out are still reported, as D2XX does.
  const int rc = libusb_bulk_transfer(f->usb_dev, static_cast<unsigned char>(f->in_ep), static_cast<unsigned char*>(buffer),
                                      static_cast<int>(count), &done, static_cast<unsigned>(f->usb_write_timeout));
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
  // Low byte: modem lines, next byte: line status with the errors seen since the last call.
  *modemStatus = Dev(h)->ModemStatus();
  return quern::FT_OK;
}

// The cause of this thread's last failure ("permission denied on bus 001 device 007 ...").
FT_EXPORT FT_STATUS Quern_GetLastError(char* buffer, FT_DWORD size) {
  if (!buffer || size == 0) return quern::FT_INVALID_PARAMETER;
  CopyText(lastError, buffer, size);
  return quern::FT_OK;
}

// Returns when received bytes wait or after `micros`, without spinning.
FT_EXPORT FT_STATUS Quern_WaitReceived(FT_HANDLE h, FT_DWORD micros) {
  if (!h) return quern::FT_INVALID_HANDLE;
  Dev(h)->Wait(std::chrono::microseconds(micros));
  return quern::FT_OK;
}

// Overruns reported by the chip since the handle was opened.
FT_EXPORT FT_STATUS Quern_GetOverruns(FT_HANDLE h, FT_DWORD* count) {
  if (!h || !count) return quern::FT_INVALID_HANDLE;
  *count = Dev(h)->Overruns();
  return quern::FT_OK;
}
