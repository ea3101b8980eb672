#include "link/port.h"

#include <algorithm>
#include <thread>

namespace quern {

// A reply at 500000 baud is a few bytes; a quarter-millisecond step picks it up within
// about a millisecond while an idle wait stays far below one per cent of a core.
void TPort::WaitReadable(PortHandle, std::chrono::microseconds limit) {
  std::this_thread::sleep_for(std::clamp(limit, std::chrono::microseconds{1}, std::chrono::microseconds{250}));
}

void TPort::Pause(std::chrono::microseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace quern
