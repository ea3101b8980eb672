// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace quern {

// 1-based position of sub inside text ignoring letter case, searching from position
// start; 0 when absent (also for an empty sub).
int PosText(std::string_view sub, std::string_view text, int start = 1);
// The text after the first case-insensitive occurrence of delim; empty when absent.
std::string_view TextAfter(std::string_view text, std::string_view delim);
// The text before the first case-insensitive occurrence of delim; the whole text when absent.
std::string_view TextBefore(std::string_view text, std::string_view delim);
// The text after the first "/", or the whole text when it has none.
std::string_view TextAfterSlash(std::string_view text);

}  // namespace quern
