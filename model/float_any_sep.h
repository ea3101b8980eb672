// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quern {

// Reads a decimal number written with "," or ".": a text containing "," is read with
// ",", else one containing "." with ".", else with sep as it comes in. sep returns the
// separator used, so a caller can follow what a file uses; the process-wide separator
// is never changed (reading a file must not change how numbers are written).
bool TryParseFloatAnySep(std::string_view text, double& out, char& sep);

}  // namespace quern
