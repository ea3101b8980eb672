// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated adapter behind a hand that can take the logger off the platform or pull
// the adapter's USB plug. Its hooks run on the device thread, inside the link's calls, so
// the test changes nothing while the thread uses the simulator.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "link/d2xx_api.h"
#include "sim/sim_d2xx.h"

namespace quern::test {

class PlugD2xx final : public D2xxApi {
 public:
  explicit PlugD2xx(std::shared_ptr<sim::SimD2xx> sim) : sim_(std::move(sim)) {}

  // Every logger command text on its way to the adapter.
  std::function<void(const std::string& command)> OnCommand;
  std::atomic<bool> lifted{false};     // no logger on the platform
  // Logger commands that the logger on the platform never answers (the adapter reports
  // no reply, as for an empty platform).
  std::function<bool(const std::string& command)> Unanswered;
  std::atomic<bool> unplugged{false};  // no adapter on the bus

  sim::SimD2xx& Sim() { return *sim_; }

  FT_STATUS FT_ListDevices(void* a, void* b, FT_DWORD flags) override {
    if (unplugged && (flags & FT_LIST_NUMBER_ONLY)) {
      *static_cast<FT_DWORD*>(a) = 0;
      return FT_OK;
    }
    return unplugged ? FT_DEVICE_NOT_FOUND : sim_->FT_ListDevices(a, b, flags);
  }
  FT_STATUS FT_OpenEx(void* a, FT_DWORD flags, FT_HANDLE* h) override {
    return unplugged ? FT_DEVICE_NOT_FOUND : sim_->FT_OpenEx(a, flags, h);
  }
  FT_STATUS FT_Close(FT_HANDLE h) override {
    const FT_STATUS s = sim_->FT_Close(h);
    return unplugged ? FT_IO_ERROR : s;
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE h, FT_DWORD baud) override { return Gate(sim_->FT_SetBaudRate(h, baud)); }
  FT_STATUS FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t w, std::uint8_t s, std::uint8_t p) override {
    return Gate(sim_->FT_SetDataCharacteristics(h, w, s, p));
  }
  FT_STATUS FT_SetDtr(FT_HANDLE h) override { return Gate(sim_->FT_SetDtr(h)); }
  FT_STATUS FT_ClrDtr(FT_HANDLE h) override { return Gate(sim_->FT_ClrDtr(h)); }
  FT_STATUS FT_SetRts(FT_HANDLE h) override { return Gate(sim_->FT_SetRts(h)); }
  FT_STATUS FT_ClrRts(FT_HANDLE h) override { return Gate(sim_->FT_ClrRts(h)); }
  FT_STATUS FT_Purge(FT_HANDLE h, FT_DWORD mask) override {
    if (mask & FT_PURGE_RX) local_.clear();
    return Gate(sim_->FT_Purge(h, mask));
  }
  FT_STATUS FT_GetModemStatus(FT_HANDLE h, FT_DWORD* s) override { return Gate(sim_->FT_GetModemStatus(h, s)); }

  FT_STATUS FT_Write(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* written) override {
    *written = 0;
    if (unplugged) return FT_IO_ERROR;
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    const bool toLogger = count >= 3 && b[1] == 0x55 && b[2] == 0x40;
    if (toLogger && OnCommand) {
      std::string text(reinterpret_cast<const char*>(b) + 3, count - 3);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      OnCommand(text);
      if (unplugged) return FT_IO_ERROR;
    }
    bool unanswered = false;
    if (toLogger && Unanswered) {
      std::string text(reinterpret_cast<const char*>(b) + 3, count - 3);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      unanswered = Unanswered(text);
    }
    if ((lifted && count >= 2 && (toLogger || b[1] == 0xC0)) || unanswered) {
      // What the adapter answers with an empty platform.
      local_.push_back(0xFE);
      *written = count;
      return FT_OK;
    }
    return sim_->FT_Write(h, buffer, count, written);
  }
  FT_STATUS FT_Read(FT_HANDLE h, void* buffer, FT_DWORD count, FT_DWORD* read) override {
    *read = 0;
    if (unplugged) return FT_IO_ERROR;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (*read < count && !local_.empty()) {
      out[(*read)++] = local_.front();
      local_.pop_front();
    }
    if (*read == count) return FT_OK;
    FT_DWORD more = 0;
    const FT_STATUS s = sim_->FT_Read(h, out + *read, count - *read, &more);
    *read += more;
    return s;
  }
  FT_STATUS FT_GetQueueStatus(FT_HANDLE h, FT_DWORD* rx) override {
    *rx = 0;
    if (unplugged) return FT_IO_ERROR;
    const FT_STATUS s = sim_->FT_GetQueueStatus(h, rx);
    *rx += static_cast<FT_DWORD>(local_.size());
    return s;
  }

 private:
  FT_STATUS Gate(FT_STATUS s) const { return unplugged ? FT_IO_ERROR : s; }

  std::shared_ptr<sim::SimD2xx> sim_;
  std::deque<std::uint8_t> local_;  // replies of the empty platform
};

}  // namespace quern::test
