// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/port.h"

#include <algorithm>
#include <thread>

namespace quern {

// The caller chooses the step (short while a reply is due, longer in a long silence).
void TPort::WaitReadable(PortHandle, std::chrono::microseconds limit) {
  std::this_thread::sleep_for(std::clamp(limit, std::chrono::microseconds{1}, std::chrono::microseconds{10'000}));
}

void TPort::Pause(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace quern
