// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/dev_state.h"
#include "model/text.h"

namespace quern {

// Where a notice for the main window is shown.
enum TBarType : std::uint8_t {
    tProBar,   // progress bar
    tStatBar,  // status bar
    tBeat,     // heartbeat indicator
    tLog,      // log list
};

// One progress or status notice sent to the main window. A progress `pos` below -1
// announces the maximum (its absolute value), -1 ends the display, 0 and above is the
// position.
struct TBar {
    TDevState devState = tHeartBeat;
    TBarType typ = tProBar;
    std::int32_t pos = 0;
    Text msg;
};

}  // namespace quern
