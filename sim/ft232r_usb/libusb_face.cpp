// SPDX-License-Identifier: GPL-3.0-or-later
// The libusb-1.0 functions that libftdi1 and libquern-ftd2xx.so call, over one emulated
// FT232R (sim/ft232r_chip.h) with the simulated adapter behind it. A library that stands
// in for the USB stack has to keep its bus in process state: this is the one place here
// that does. Set up from the environment at the first libusb_init:
//   QUERN_FT232R_SCENARIO   simulator scenario (default kvr4)
//   QUERN_FT232R_PACED      1 (default): the 500 000 baud line; 0: as fast as the host reads
//   QUERN_FT232R_ABSENT=1   nothing plugged in
//   QUERN_FT232R_DENY=1     opening the device node is not permitted
//   QUERN_FT232R_BUSY=1     another program holds the interface
//   QUERN_FT232R_UNPLUG_AT=CMD:N   pull the plug when logger command CMD goes out the N-th time
//   QUERN_FT232R_STALL_AT=CMD:N:MS the host fetches nothing for MS ms after the N-th CMD
//   QUERN_FT232R_ERROR_AT=CMD:N:K  the next K bulk-in transfers after the N-th CMD end in
//                                  error (nothing lost: the chip keeps what was not acknowledged)
//   QUERN_FT232R_HALT_AT=CMD:N     the bulk-in endpoint halts after the N-th CMD: transfers
//                                  end in a stall until the host clears the halt
//   QUERN_FT232R_READER_STALL=MS:PERIOD  the thread that handles completions is not
//                                  scheduled for MS ms in every PERIOD ms
//   QUERN_FT232R_CONTROL_MS        what a control request costs (default 1: a frame);
//                                  every transfer completes on a 1 ms frame boundary
//   QUERN_FT232R_TRACE=FILE        one line per event (init, open, claim, detach, dtr,
//                                  rts, event char, release, attach, close, overruns at exit)
// quern_ft232r_wire_ns() tells a benchmark the modelled line time so far, and
// quern_ft232r_plug(SCENARIO) plugs in a fresh adapter of another scenario.
#include <libusb.h>
#include <sys/prctl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <atomic>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/ft232r_chip.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

struct libusb_context {
  int unused = 0;
};
struct libusb_device {
  int refs = 0;
};
struct libusb_device_handle {
  libusb_device* device = nullptr;
  bool claimed = false;
  bool autoDetach = false;
};

namespace {

using quern::sim::Ft232rChip;

constexpr std::uint8_t kBus = 1, kAddress = 7;
constexpr std::uint8_t kIndexManufacturer = 1, kIndexProduct = 2, kIndexSerial = 3;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "CMD:N[:MS]"
struct Trigger {
  std::string command;
  int nth = 0;
  int ms = 0;
};
Trigger ParseTrigger(const std::string& text) {
  Trigger t;
  const auto a = text.find(':');
  if (a == std::string::npos) return t;
  t.command = text.substr(0, a);
  const auto b = text.find(':', a + 1);
  t.nth = std::atoi(text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1).c_str());
  if (b != std::string::npos) t.ms = std::atoi(text.substr(b + 1).c_str());
  return t;
}

bool Starts(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

class Bus {
 public:
  using Clock = std::chrono::steady_clock;
  Bus() {
    const std::string scenario = Env("QUERN_FT232R_SCENARIO").empty() ? std::string(quern::sim::kDefaultScenario)
                                                                       : Env("QUERN_FT232R_SCENARIO");
    const bool paced = Env("QUERN_FT232R_PACED") != "0";
    present_ = Env("QUERN_FT232R_ABSENT") != "1";
    deny_ = Env("QUERN_FT232R_DENY") == "1";
    busy_ = Env("QUERN_FT232R_BUSY") == "1";
    trace_ = Env("QUERN_FT232R_TRACE");
    const auto* s = quern::sim::FindScenario(scenario);
    if (!s) {
      std::fprintf(stderr, "ft232r emulator: unknown scenario \"%s\", nothing plugged in\n", scenario.c_str());
      present_ = false;
      return;
    }
    paced_ = paced;
    chip_ = std::make_unique<Ft232rChip>(quern::sim::MakeAdapter(*s, paced), paced);
    unplugAt_ = ParseTrigger(Env("QUERN_FT232R_UNPLUG_AT"));
    stallAt_ = ParseTrigger(Env("QUERN_FT232R_STALL_AT"));
    errorAt_ = ParseTrigger(Env("QUERN_FT232R_ERROR_AT"));
    haltAt_ = ParseTrigger(Env("QUERN_FT232R_HALT_AT"));
    if (const std::string stall = Env("QUERN_FT232R_READER_STALL"); !stall.empty()) {
      const Trigger t = ParseTrigger("x:" + stall);
      readerStall_ = std::chrono::milliseconds(t.nth);
      readerPeriod_ = std::chrono::milliseconds(t.ms);
    }
    if (const std::string cost = Env("QUERN_FT232R_CONTROL_MS"); !cost.empty())
      controlCost_ = std::chrono::microseconds(static_cast<long>(std::atof(cost.c_str()) * 1000));
    Watch();
  }

  // A new adapter in the plug, with another scenario (between sessions: nothing queued).
  bool Plug(const std::string& scenario) {
    const auto* s = quern::sim::FindScenario(scenario);
    if (!s) return false;
    std::lock_guard lock(queue_);
    chip_ = std::make_unique<Ft232rChip>(quern::sim::MakeAdapter(*s, paced_), paced_);
    seen_.clear();
    present_ = true;
    Watch();
    return true;
  }

 private:
  void Watch() {
    chip_->OnLoggerCommand = [this](const std::string& command) {
      Ft232rChip::CommandEffect effect;
      if (Starts(command, unplugAt_.command) && ++seen_[unplugAt_.command + "#u"] == unplugAt_.nth) {
        effect.unplug = true;
        Trace("unplug");
      }
      if (Starts(command, stallAt_.command) && ++seen_[stallAt_.command + "#s"] == stallAt_.nth) {
        effect.stallReads = std::chrono::milliseconds(stallAt_.ms);
        Trace("stall " + std::to_string(stallAt_.ms));
      }
      if (Starts(command, errorAt_.command) && ++seen_[errorAt_.command + "#e"] == errorAt_.nth) {
        errorsLeft_ = errorAt_.ms;
        Trace("transfer errors " + std::to_string(errorAt_.ms));
      }
      if (Starts(command, haltAt_.command) && ++seen_[haltAt_.command + "#h"] == haltAt_.nth) {
        halted_ = true;
        Trace("halt");
      }
      return effect;
    };
  }

 public:
  ~Bus() {
    {
      std::lock_guard lock(queue_);
      stop_ = true;
      work_.notify_all();
    }
    if (controller_.joinable()) controller_.join();
    if (chip_) Trace("overruns " + std::to_string(chip_->Overruns()));
  }

  // Asynchronous transfers: a host controller of their own runs them in order, and
  // libusb_handle_events hands the finished ones to their callbacks.
  int Submit(libusb_transfer* t) {
    if (!Listed()) return LIBUSB_ERROR_NO_DEVICE;
    std::lock_guard lock(queue_);
    if (!controller_.joinable()) controller_ = std::thread([this] { Control(); });
    queued_.push_back(t);
    work_.notify_all();
    return LIBUSB_SUCCESS;
  }
  int Cancel(libusb_transfer* t) {
    std::lock_guard lock(queue_);
    if (const auto it = std::find(queued_.begin(), queued_.end(), t); it != queued_.end()) {
      queued_.erase(it);
      t->status = LIBUSB_TRANSFER_CANCELLED;
      t->actual_length = 0;
      done_.push_back({t, Clock::now()});
      finished_.notify_all();
      return LIBUSB_SUCCESS;
    }
    if (running_ == t) {
      cancelRunning_ = true;  // it ends with its time-out
      return LIBUSB_SUCCESS;
    }
    return LIBUSB_ERROR_NOT_FOUND;
  }
  // A completion is seen at the end of its frame, and not while the thread is stalled.
  void HandleEvents(std::chrono::microseconds limit) {
    if (readerPeriod_.count() > 0) {
      const auto phase = (Clock::now() - start_) % readerPeriod_;
      if (phase < readerStall_) {
        if (!readerStalled_.exchange(true)) Trace("reader stall " + std::to_string(readerStall_.count()));
        std::this_thread::sleep_for(readerStall_ - phase);
      }
    }
    std::deque<libusb_transfer*> finished;
    {
      std::unique_lock lock(queue_);
      const auto end = Clock::now() + limit;
      for (;;) {
        const auto now = Clock::now();
        while (!done_.empty() && done_.front().second <= now) {
          finished.push_back(done_.front().first);
          done_.pop_front();
        }
        if (!finished.empty() || now >= end) break;
        finished_.wait_until(lock, done_.empty() ? end : std::min(end, done_.front().second));
      }
    }
    for (libusb_transfer* t : finished)
      if (t->callback) t->callback(t);
  }

  // The end of the 1 ms frame that `t` falls in.
  static Clock::time_point FrameEnd(Clock::time_point t) {
    const auto frame = std::chrono::milliseconds(1);
    const auto since = t.time_since_epoch();
    return Clock::time_point(since - since % frame + frame);
  }
  void ChargeControl() {
    if (controlCost_.count() > 0) std::this_thread::sleep_until(FrameEnd(Clock::now() + controlCost_ - std::chrono::microseconds(1)));
  }
  // The bulk-in endpoint: halted transfers stall, injected errors fail; nothing is lost.
  int InjectedFault() {
    if (halted_) return LIBUSB_ERROR_PIPE;
    int left = errorsLeft_.load();
    while (left > 0 && !errorsLeft_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? LIBUSB_ERROR_IO : LIBUSB_SUCCESS;
  }
  void ClearHalt() {
    if (halted_.exchange(false)) Trace("clear halt");
  }

  void Trace(const std::string& event) {
    if (trace_.empty()) return;
    std::lock_guard lock(traceMutex_);
    std::ofstream(trace_, std::ios::app) << event << '\n';
  }

  bool Listed() const { return present_ && chip_ && chip_->Plugged(); }
  Ft232rChip* Chip() { return chip_.get(); }
  libusb_device& Device() { return device_; }
  bool Deny() const { return deny_; }
  bool Busy() const { return busy_; }

  // The interface: the kernel's ftdi_sio holds it until detached; one claim at a time.
  std::mutex mutex;
  bool kernelDriver = true;
  bool claimed = false;

 private:
  std::unique_ptr<Ft232rChip> chip_;
  libusb_device device_;
  bool present_ = false, deny_ = false, busy_ = false, paced_ = true;
  std::string trace_;
  std::mutex traceMutex_;
  Trigger unplugAt_, stallAt_, errorAt_, haltAt_;
  Clock::time_point start_ = Clock::now();
  std::chrono::milliseconds readerStall_{0}, readerPeriod_{0};
  std::atomic<bool> readerStalled_{false};
  std::chrono::microseconds controlCost_{1000};
  std::atomic<int> errorsLeft_{0};
  std::atomic<bool> halted_{false};
  std::map<std::string, int> seen_;

  void Control() {
    // The chip's timers are punctual: the kernel's default slack (50 us) on this thread's
    // timed waits would make every packet the chip sends on time leave late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock lock(queue_);
    bool queuedBefore = false;
    while (!stop_) {
      if (queued_.empty()) {
        queuedBefore = false;
        work_.wait(lock);
        continue;
      }
      libusb_transfer* t = queued_.front();
      queued_.pop_front();
      running_ = t;
      cancelRunning_ = false;
      lock.unlock();
      int actual = 0;
      const bool in = (t->endpoint & LIBUSB_ENDPOINT_IN) != 0;
      const int fault = in && Listed() ? InjectedFault() : LIBUSB_SUCCESS;
      const int rc = !Listed()  ? LIBUSB_ERROR_NO_DEVICE
                     : fault    ? fault
                     : in       ? chip_->BulkIn(t->buffer, t->length, actual, std::chrono::milliseconds(t->timeout), queuedBefore)
                                : chip_->BulkOut(t->buffer, t->length, actual);
      if (fault) std::this_thread::sleep_until(FrameEnd(Clock::now()));  // the failed packet's frame
      lock.lock();
      running_ = nullptr;
      t->actual_length = actual;
      t->status = cancelRunning_                 ? LIBUSB_TRANSFER_CANCELLED
                  : rc == LIBUSB_SUCCESS         ? LIBUSB_TRANSFER_COMPLETED
                  : rc == LIBUSB_ERROR_TIMEOUT   ? LIBUSB_TRANSFER_TIMED_OUT
                  : rc == LIBUSB_ERROR_NO_DEVICE ? LIBUSB_TRANSFER_NO_DEVICE
                  : rc == LIBUSB_ERROR_PIPE      ? LIBUSB_TRANSFER_STALL
                                                 : LIBUSB_TRANSFER_ERROR;
      // The controller fetches on at once; the host hears of the completion at the frame's end.
      done_.push_back({t, FrameEnd(Clock::now())});
      finished_.notify_all();
      // The next transfer was waiting already: the controller fetches on without a pause.
      queuedBefore = !queued_.empty();
    }
  }

  std::mutex queue_;
  std::condition_variable work_, finished_;
  std::deque<libusb_transfer*> queued_;
  std::deque<std::pair<libusb_transfer*, Clock::time_point>> done_;
  libusb_transfer* running_ = nullptr;
  bool cancelRunning_ = false;
  bool stop_ = false;
  std::thread controller_;
};

Bus& TheBus() {
  static Bus bus;
  return bus;
}

// The descriptors, allocated in one block that libusb_free_config_descriptor gives back.
struct ConfigBlock {
  libusb_config_descriptor config{};
  libusb_interface interface{};
  libusb_interface_descriptor altsetting{};
  libusb_endpoint_descriptor endpoints[2]{};
};

int Gone(libusb_device_handle* h) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  return TheBus().Listed() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

void Release(libusb_device_handle* h) {
  Bus& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  if (!h->claimed) return;
  h->claimed = false;
  bus.claimed = false;
  bus.Trace("release");
  if (h->autoDetach && !bus.kernelDriver) {
    bus.kernelDriver = true;
    bus.Trace("attach");
  }
}

}  // namespace

#define USB_EXPORT extern "C" __attribute__((visibility("default")))

USB_EXPORT int libusb_init(libusb_context** ctx) {
  TheBus().Trace("init");
  if (ctx) *ctx = std::make_unique<libusb_context>().release();
  return LIBUSB_SUCCESS;
}

USB_EXPORT void libusb_exit(libusb_context* ctx) { std::unique_ptr<libusb_context> gone(ctx); }

USB_EXPORT const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    default: return "LIBUSB_ERROR_OTHER";
  }
}

USB_EXPORT const char* libusb_strerror(int code) { return libusb_error_name(code); }

USB_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  Bus& bus = TheBus();
  const bool listed = bus.Listed();
  auto out = std::make_unique<libusb_device*[]>(2);
  out[0] = listed ? libusb_ref_device(&bus.Device()) : nullptr;
  out[1] = nullptr;
  *list = out.release();
  return listed ? 1 : 0;
}

USB_EXPORT void libusb_free_device_list(libusb_device** list, int unref) {
  std::unique_ptr<libusb_device*[]> gone(list);
  if (unref)
    for (libusb_device** d = list; d && *d; ++d) libusb_unref_device(*d);
}

USB_EXPORT libusb_device* libusb_ref_device(libusb_device* dev) {
  std::lock_guard lock(TheBus().mutex);
  ++dev->refs;
  return dev;
}

USB_EXPORT void libusb_unref_device(libusb_device* dev) {
  std::lock_guard lock(TheBus().mutex);
  --dev->refs;
}

USB_EXPORT uint8_t libusb_get_bus_number(libusb_device*) { return kBus; }
USB_EXPORT uint8_t libusb_get_device_address(libusb_device*) { return kAddress; }

USB_EXPORT int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* d) {
  *d = {};
  d->bLength = LIBUSB_DT_DEVICE_SIZE;
  d->bDescriptorType = LIBUSB_DT_DEVICE;
  d->bcdUSB = 0x0200;
  d->bMaxPacketSize0 = 8;
  d->idVendor = 0x0403;
  d->idProduct = 0x6001;
  d->bcdDevice = 0x0600;  // FT232R
  d->iManufacturer = kIndexManufacturer;
  d->iProduct = kIndexProduct;
  d->iSerialNumber = kIndexSerial;
  d->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_get_config_descriptor(libusb_device*, uint8_t index, libusb_config_descriptor** config) {
  if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
  auto block = std::make_unique<ConfigBlock>();
  const std::uint8_t addresses[2] = {0x81, 0x02};
  for (int i = 0; i < 2; ++i) {
    block->endpoints[i].bLength = LIBUSB_DT_ENDPOINT_SIZE;
    block->endpoints[i].bDescriptorType = LIBUSB_DT_ENDPOINT;
    block->endpoints[i].bEndpointAddress = addresses[i];
    block->endpoints[i].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    block->endpoints[i].wMaxPacketSize = Ft232rChip::kPacketSize;
  }
  block->altsetting.bLength = LIBUSB_DT_INTERFACE_SIZE;
  block->altsetting.bDescriptorType = LIBUSB_DT_INTERFACE;
  block->altsetting.bNumEndpoints = 2;
  block->altsetting.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
  block->altsetting.endpoint = block->endpoints;
  block->interface.altsetting = &block->altsetting;
  block->interface.num_altsetting = 1;
  block->config.bLength = LIBUSB_DT_CONFIG_SIZE;
  block->config.bDescriptorType = LIBUSB_DT_CONFIG;
  block->config.bNumInterfaces = 1;
  block->config.bConfigurationValue = 1;
  block->config.MaxPower = 45;
  block->config.interface = &block->interface;
  *config = &block.release()->config;
  return LIBUSB_SUCCESS;
}

USB_EXPORT void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  // The config is the first member of its block.
  std::unique_ptr<ConfigBlock> gone(reinterpret_cast<ConfigBlock*>(config));
}

USB_EXPORT int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  Bus& bus = TheBus();
  if (!bus.Listed()) return LIBUSB_ERROR_NO_DEVICE;
  if (bus.Deny()) {
    bus.Trace("open denied");
    return LIBUSB_ERROR_ACCESS;
  }
  auto h = std::make_unique<libusb_device_handle>();
  h->device = libusb_ref_device(dev);
  *handle = h.release();
  bus.Trace("open");
  return LIBUSB_SUCCESS;
}

USB_EXPORT void libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  std::unique_ptr<libusb_device_handle> h(handle);
  Release(h.get());
  libusb_unref_device(h->device);
  TheBus().Trace("close");
}

USB_EXPORT int libusb_get_configuration(libusb_device_handle* h, int* config) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  *config = 1;
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_set_configuration(libusb_device_handle* h, int config) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  return config == 1 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

USB_EXPORT int libusb_set_auto_detach_kernel_driver(libusb_device_handle* h, int enable) {
  if (!h) return LIBUSB_ERROR_INVALID_PARAM;
  h->autoDetach = enable != 0;
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_detach_kernel_driver(libusb_device_handle* h, int interface) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  Bus& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  if (!bus.kernelDriver) return LIBUSB_ERROR_NOT_FOUND;
  bus.kernelDriver = false;
  bus.Trace("detach");
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_claim_interface(libusb_device_handle* h, int interface) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  if (interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  Bus& bus = TheBus();
  std::lock_guard lock(bus.mutex);
  if (h->claimed) return LIBUSB_SUCCESS;
  if (bus.Busy() || bus.claimed) return LIBUSB_ERROR_BUSY;
  if (bus.kernelDriver) {
    if (!h->autoDetach) return LIBUSB_ERROR_BUSY;
    bus.kernelDriver = false;
    bus.Trace("detach");
  }
  h->claimed = bus.claimed = true;
  bus.Trace("claim");
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_release_interface(libusb_device_handle* h, int interface) {
  if (!h || interface != 0) return LIBUSB_ERROR_NOT_FOUND;
  Release(h);
  return TheBus().Listed() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

USB_EXPORT int libusb_get_string_descriptor_ascii(libusb_device_handle* h, uint8_t index, unsigned char* data,
                                                  int length) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  const char* text = index == kIndexManufacturer ? "FTDI"
                     : index == kIndexProduct   ? quern::sim::kSimDescriptor
                     : index == kIndexSerial    ? quern::sim::kSimSerial
                                                : nullptr;
  if (!text) return LIBUSB_ERROR_PIPE;
  if (length <= 0) return 0;
  const int n = std::min(static_cast<int>(std::strlen(text)), length - 1);
  std::memcpy(data, text, static_cast<std::size_t>(n));
  data[n] = 0;
  return n;
}

USB_EXPORT int libusb_control_transfer(libusb_device_handle* h, uint8_t requestType, uint8_t request, uint16_t value,
                                       uint16_t index, unsigned char* data, uint16_t length, unsigned int) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  Bus& bus = TheBus();
  if (request == 1) {  // modem control: the line changes are part of the trace
    if (value & 0x0100) bus.Trace(std::string("dtr ") + ((value & 1) ? "1" : "0"));
    if (value & 0x0200) bus.Trace(std::string("rts ") + ((value & 2) ? "1" : "0"));
  }
  if (request == 6) {  // event character
    char text[24];
    std::snprintf(text, sizeof text, "event char %02X %s", value & 0xFF, (value & 0x100) ? "on" : "off");
    bus.Trace(text);
  }
  const int rc = bus.Chip()->Control(requestType, request, value, index, data, length);
  bus.ChargeControl();
  return rc;
}

USB_EXPORT int libusb_clear_halt(libusb_device_handle* h, unsigned char endpoint) {
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  if (endpoint == 0x81) TheBus().ClearHalt();
  return LIBUSB_SUCCESS;
}

USB_EXPORT int libusb_bulk_transfer(libusb_device_handle* h, unsigned char endpoint, unsigned char* data, int length,
                                    int* actual, unsigned int timeout) {
  int done = 0;
  if (actual) *actual = 0;
  if (const int rc = Gone(h); rc != LIBUSB_SUCCESS) return rc;
  if (!h->claimed) return LIBUSB_ERROR_IO;
  Ft232rChip& chip = *TheBus().Chip();
  const int rc = (endpoint & LIBUSB_ENDPOINT_IN)
                     ? chip.BulkIn(data, length, done, std::chrono::milliseconds(timeout))
                     : chip.BulkOut(data, length, done);
  std::this_thread::sleep_until(Bus::FrameEnd(std::chrono::steady_clock::now()));
  if (actual) *actual = done;
  return rc;
}

// Asynchronous transfers (libquern-ftd2xx.so's reader keeps several queued).
USB_EXPORT libusb_transfer* libusb_alloc_transfer(int iso) {
  if (iso != 0) return nullptr;
  return std::make_unique<libusb_transfer>().release();
}
USB_EXPORT void libusb_free_transfer(libusb_transfer* t) { std::unique_ptr<libusb_transfer> gone(t); }
USB_EXPORT int libusb_submit_transfer(libusb_transfer* t) {
  if (!t || !t->dev_handle || t->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_INVALID_PARAM;
  if (!t->dev_handle->claimed) return LIBUSB_ERROR_IO;
  return TheBus().Submit(t);
}
USB_EXPORT int libusb_cancel_transfer(libusb_transfer* t) { return t ? TheBus().Cancel(t) : LIBUSB_ERROR_NOT_FOUND; }
USB_EXPORT int libusb_handle_events_timeout_completed(libusb_context*, struct timeval* tv, int* completed) {
  if (completed && *completed) return LIBUSB_SUCCESS;
  const auto limit = tv ? std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec)
                        : std::chrono::microseconds(60'000'000);
  TheBus().HandleEvents(limit);
  return LIBUSB_SUCCESS;
}
USB_EXPORT int libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

// Not libusb: another simulated adapter of the named scenario in the plug; 0 when done.
USB_EXPORT int quern_ft232r_plug(const char* scenario) { return scenario && TheBus().Plug(scenario) ? 0 : -1; }

// Not libusb: the simulated adapter's modelled line time so far, in nanoseconds.
USB_EXPORT long long quern_ft232r_wire_ns() {
  Ft232rChip* chip = TheBus().Chip();
  return chip ? static_cast<long long>(chip->WireTime().count()) : 0;
}
