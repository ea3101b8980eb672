// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/datetime.h"

namespace quern {

// Local zone offset in whole hours east of UTC, truncated toward zero (UTC+5:30 gives 5).
int LocalZoneHours();
// Current UTC date-time.
TDateTime UtcNow();

}  // namespace quern
