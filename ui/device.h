// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the device thread with the window as its receiving side: the thread, its
// link, and the receiver that commits downloaded blocks to the data store. The window
// drains it from a timer in slices, so the user-interface thread never waits for it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/receive.h"
#include "engine/thr.h"

namespace quern::ui {

class Device {
 public:
  // `task`, when given, runs on the device thread in place of the loops (a flash).
  Device(Tdmd& dmd, std::filesystem::path home, std::unique_ptr<TVirt> link, const TThrSettings& settings,
         std::function<void(Thr&)> task = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void Start() { thr_.Start(); }
  // Handles queued messages for at most `budget`; the number handled.
  int Drain(std::chrono::milliseconds budget);
  Thr& Thread() { return thr_; }
  TReceiver& Receiver() { return rx_; }
  bool IsTask() const { return isTask_; }

 private:
  Thr thr_;
  TReceiver rx_;
  bool isTask_;
};

}  // namespace quern::ui
