// A D2XX-compatible driver library on libftdi1 for the JXA adapter (FTDI 0403:6001).
// It exports the FT_* functions the adapter link resolves by name, with the vendor's
// C signatures. A handle is a heap object holding the libftdi context and a read-ahead
// buffer, so FT_GetQueueStatus can tell how many bytes wait without losing any. The
// library keeps no global state.
#include <libftdi1/ftdi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/d2xx_api.h"

namespace {

using quern::FT_DWORD;
using quern::FT_HANDLE;
using quern::FT_STATUS;

constexpr int kVendor = 0x0403;
constexpr int kProduct = 0x6001;
constexpr int kReadTimeoutMs = 50;

struct FtdiDeleter {
  void operator()(ftdi_context* c) const { ftdi_free(c); }
};
using Context = std::unique_ptr<ftdi_context, FtdiDeleter>;

struct DeviceList {
  ftdi_device_list* head = nullptr;
  ~DeviceList() { ftdi_list_free(&head); }
};

struct Device {
  Context ftdi;
  std::vector<unsigned char> ahead;  // bytes read from USB, not yet delivered
};

Device* Dev(FT_HANDLE h) { return static_cast<Device*>(h); }

struct Strings {
  std::string serial, description;
};

bool ReadStrings(ftdi_context* ftdi, libusb_device* dev, Strings& out) {
  char serial[quern::kFtSerialSize + 1] = {};
  char description[quern::kFtDescriptorSize + 1] = {};
  if (ftdi_usb_get_strings(ftdi, dev, nullptr, 0, description, sizeof description, serial, sizeof serial) < 0)
    return false;
  out.serial = serial;
  out.description = description;
  return true;
}

// Calls `visit(index, libusb_device*)` for each adapter chip until it returns true.
template <typename Visit>
FT_STATUS ForEachDevice(ftdi_context* ftdi, Visit visit) {
  DeviceList list;
  const int n = ftdi_usb_find_all(ftdi, &list.head, kVendor, kProduct);
  if (n < 0) return quern::FT_IO_ERROR;
  int index = 0;
  for (ftdi_device_list* d = list.head; d; d = d->next, ++index)
    if (visit(index, d->dev)) break;
  return quern::FT_OK;
}

void CopyText(const std::string& text, void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Moves whatever the chip has received into the read-ahead buffer.
FT_STATUS Fill(Device& d) {
  unsigned char chunk[4096];
  const int n = ftdi_read_data(d.ftdi.get(), chunk, sizeof chunk);
  if (n < 0) return quern::FT_IO_ERROR;
  d.ahead.insert(d.ahead.end(), chunk, chunk + n);
  return quern::FT_OK;
}

FT_STATUS Result(int rc) { return rc < 0 ? quern::FT_IO_ERROR : quern::FT_OK; }

}  // namespace

#define FT_EXPORT extern "C" __attribute__((visibility("default")))

FT_EXPORT FT_STATUS FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags) {
  Context ftdi(ftdi_new());
  if (!ftdi) return quern::FT_INSUFFICIENT_RESOURCES;
  if (flags & quern::FT_LIST_NUMBER_ONLY) {
    if (!arg1) return quern::FT_INVALID_PARAMETER;
    FT_DWORD count = 0;
    const FT_STATUS s = ForEachDevice(ftdi.get(), [&](int, libusb_device*) { ++count; return false; });
    *static_cast<FT_DWORD*>(arg1) = count;
    return s;
  }
  if (!(flags & quern::FT_LIST_BY_INDEX) || !arg2) return quern::FT_INVALID_ARGS;
  const auto wanted = static_cast<int>(reinterpret_cast<std::uintptr_t>(arg1));
  const bool serial = (flags & quern::FT_OPEN_BY_SERIAL_NUMBER) != 0;
  FT_STATUS status = quern::FT_DEVICE_NOT_FOUND;
  const FT_STATUS s = ForEachDevice(ftdi.get(), [&](int index, libusb_device* dev) {
    if (index != wanted) return false;
    Strings strings;
    if (!ReadStrings(ftdi.get(), dev, strings)) {
      status = quern::FT_DEVICE_NOT_OPENED;  // typically no permission (udev rule)
      return true;
    }
    CopyText(serial ? strings.serial : strings.description, arg2,
             serial ? quern::kFtSerialSize : quern::kFtDescriptorSize);
    status = quern::FT_OK;
    return true;
  });
  return s != quern::FT_OK ? s : status;
}

FT_EXPORT FT_STATUS FT_OpenEx(void* arg1, FT_DWORD flags, FT_HANDLE* handle) {
  if (!arg1 || !handle) return quern::FT_INVALID_PARAMETER;
  if (flags != quern::FT_OPEN_BY_DESCRIPTION && flags != quern::FT_OPEN_BY_SERIAL_NUMBER) return quern::FT_NOT_SUPPORTED;
  const std::string wanted = static_cast<const char*>(arg1);
  auto device = std::make_unique<Device>();
  device->ftdi.reset(ftdi_new());
  if (!device->ftdi) return quern::FT_INSUFFICIENT_RESOURCES;
  ftdi_context* ftdi = device->ftdi.get();
  // libftdi unbinds ftdi_sio on open; reattach it on close so /dev/ttyUSB* comes back.
  ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  bool opened = false;
  ForEachDevice(ftdi, [&](int, libusb_device* dev) {
    Strings strings;
    if (!ReadStrings(ftdi, dev, strings)) return false;
    const std::string& key = flags == quern::FT_OPEN_BY_DESCRIPTION ? strings.description : strings.serial;
    if (key != wanted) return false;
    opened = ftdi_usb_open_dev(ftdi, dev) == 0;
    return opened;
  });
  if (!opened) return quern::FT_DEVICE_NOT_OPENED;
  ftdi->usb_read_timeout = kReadTimeoutMs;
  // Single-byte replies would otherwise wait 16 ms in the chip.
  ftdi_set_latency_timer(ftdi, 1);
  *handle = device.release();
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_Close(FT_HANDLE h) {
  if (!h) return quern::FT_INVALID_HANDLE;
  std::unique_ptr<Device> device(Dev(h));
  return Result(ftdi_usb_close(device->ftdi.get()));
}

FT_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) {
  if (!h) return quern::FT_INVALID_HANDLE;
  return ftdi_set_baudrate(Dev(h)->ftdi.get(), static_cast<int>(baud)) < 0 ? quern::FT_INVALID_BAUD_RATE : quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, unsigned char wordLength, unsigned char stopBits,
                                              unsigned char parity) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
    return quern::FT_INVALID_PARAMETER;
  const ftdi_bits_type bits = wordLength == 7 ? BITS_7 : BITS_8;
  const ftdi_stopbits_type stop = stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
  const ftdi_parity_type par = static_cast<ftdi_parity_type>(parity);  // NONE ODD EVEN MARK SPACE, as D2XX
  return Result(ftdi_set_line_property(Dev(h)->ftdi.get(), bits, stop, par));
}

FT_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE h) { return h ? Result(ftdi_setdtr(Dev(h)->ftdi.get(), 1)) : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE h) { return h ? Result(ftdi_setdtr(Dev(h)->ftdi.get(), 0)) : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_SetRts(FT_HANDLE h) { return h ? Result(ftdi_setrts(Dev(h)->ftdi.get(), 1)) : quern::FT_INVALID_HANDLE; }
FT_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE h) { return h ? Result(ftdi_setrts(Dev(h)->ftdi.get(), 0)) : quern::FT_INVALID_HANDLE; }

FT_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, FT_DWORD mask) {
  if (!h) return quern::FT_INVALID_HANDLE;
  Device& d = *Dev(h);
  // The tc*flush calls have the meanings of tcflush(3); the older purge calls were inverted.
  int rc = 0;
  if ((mask & quern::FT_PURGE_RX) && (mask & quern::FT_PURGE_TX)) rc = ftdi_tcioflush(d.ftdi.get());
  else if (mask & quern::FT_PURGE_RX) rc = ftdi_tciflush(d.ftdi.get());
  else if (mask & quern::FT_PURGE_TX) rc = ftdi_tcoflush(d.ftdi.get());
  if (mask & quern::FT_PURGE_RX) d.ahead.clear();
  return Result(rc);
}

FT_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* written) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if (written) *written = 0;
  const int n = ftdi_write_data(Dev(h)->ftdi.get(), static_cast<const unsigned char*>(buffer), static_cast<int>(count));
  if (n < 0) return quern::FT_IO_ERROR;
  if (written) *written = static_cast<FT_DWORD>(n);
  return quern::FT_OK;
}

// Delivers what has arrived, up to `count`; it does not wait for bytes still missing.
FT_EXPORT FT_STATUS FT_Read(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* read) {
  if (!h) return quern::FT_INVALID_HANDLE;
  if (read) *read = 0;
  Device& d = *Dev(h);
  if (d.ahead.size() < count)
    if (const FT_STATUS s = Fill(d); s != quern::FT_OK) return s;
  const std::size_t n = std::min<std::size_t>(count, d.ahead.size());
  std::memcpy(buffer, d.ahead.data(), n);
  d.ahead.erase(d.ahead.begin(), d.ahead.begin() + static_cast<std::ptrdiff_t>(n));
  if (read) *read = static_cast<FT_DWORD>(n);
  return quern::FT_OK;
}

FT_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* rxBytes) {
  if (!h || !rxBytes) return quern::FT_INVALID_HANDLE;
  Device& d = *Dev(h);
  const FT_STATUS s = Fill(d);
  *rxBytes = static_cast<FT_DWORD>(d.ahead.size());
  return s;
}

FT_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE h, FT_DWORD* modemStatus) {
  if (!h || !modemStatus) return quern::FT_INVALID_HANDLE;
  unsigned short status = 0;
  if (ftdi_poll_modem_status(Dev(h)->ftdi.get(), &status) < 0) return quern::FT_IO_ERROR;
  // Low byte: modem lines (its low nibble is reserved), next byte: line status.
  *modemStatus = status & 0xFFF0u;
  return quern::FT_OK;
}
