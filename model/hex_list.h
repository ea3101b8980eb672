// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quern {

// Each character as "$", two upper-case hexadecimal digits and ";" ("AB" gives
// "$41;$42;"): the form raw replies are logged in.
std::string HexList(std::string_view bytes);

}  // namespace quern
