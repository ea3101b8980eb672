// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound values of the option fields.
#include <filesystem>
#include <string>
#include <string_view>

#include "analysis/date_format.h"

namespace quern::ui {

// "." or ",".
bool IsDecimalSeparator(std::string_view s);
using quern::DateTimeFormatRoundTrips;
inline bool IsTimeZone(int hours) { return hours >= -12 && hours <= 14; }
// The one resolver of the save folder: a relative path lies in the home folder.
std::filesystem::path SaveFolderPath(const std::string& setting, const std::filesystem::path& home);

}  // namespace quern::ui
