// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "model/datetime.h"

namespace quern {

// Memory state of a logger.
struct TCapRec {
    std::uint32_t MaxAddress = 0;
    std::uint32_t LastAddress = 0;
    std::uint32_t Addr = 0;
    TDateTime FirstEvent = 0;
    TDateTime LastEvent = 0;
    std::int32_t iCount = 0;
    std::int32_t PocetDat = 0;
    std::uint32_t BookmarkAddr = 0;
    bool Result = false;
};

}  // namespace quern
