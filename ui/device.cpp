// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/device.h"

namespace quern::ui {

Device::Device(Tdmd& dmd, std::filesystem::path home, std::unique_ptr<TVirt> link, const TThrSettings& settings,
               std::function<void(Thr&)> task)
    : thr_(dmd, std::move(home)), rx_(thr_, dmd), isTask_(static_cast<bool>(task)) {
  thr_.SetLink(std::move(link));
  thr_.SetSettings(settings);
  if (task) thr_.SetTask([this, task = std::move(task)] { task(thr_); });
}

Device::~Device() {
  thr_.Terminate();
  thr_.Join();
}

int Device::Drain(std::chrono::milliseconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  int handled = 0;
  while (auto m = thr_.Queues().Pop(std::chrono::milliseconds(0))) {
    rx_.Handle(*m);
    ++handled;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return handled;
}

}  // namespace quern::ui
