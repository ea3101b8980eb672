// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/link_types.h"

namespace quern {

const char* rTuxName(rTux state) {
  switch (state) {
    case rTux::xStart: return "xStart";
    case rTux::xPesCip: return "xPesCip";
    case rTux::xUx: return "xUx";
    case rTux::xTestTux: return "xTestTux";
    case rTux::xPutText: return "xPutText";
    case rTux::xWaitForSpace: return "xWaitForSpace";
    case rTux::xRepeat: return "xRepeat";
    case rTux::xSetState: return "xSetState";
    case rTux::xTimeOut: return "xTimeOut";
    case rTux::xFinal: return "xFinal";
    case rTux::xTerminated: return "xTerminated";
    case rTux::xNoAdapter: return "xNoAdapter";
    case rTux::xJXABug: return "xJXABug";
    case rTux::xErrorRespond: return "xErrorRespond";
  }
  return "?";
}

}  // namespace quern
