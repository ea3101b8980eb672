// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/local_clock.h"

namespace quern {

int LocalZoneHours() { return LocalUtcOffsetMinutes() / 60; }

TDateTime UtcNow() { return NowUTC(); }

}  // namespace quern
