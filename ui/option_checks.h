#pragma once
// The sound values of the option fields.
#include <filesystem>
#include <string>
#include <string_view>

namespace quern::ui {

// "." or ",".
bool IsDecimalSeparator(std::string_view s);
// A time written in the format is read back as the same time (to the minute) by the
// data-file reader.
bool DateTimeFormatRoundTrips(std::string_view format);
inline bool IsTimeZone(int hours) { return hours >= -12 && hours <= 14; }
// The one resolver of the save folder: a relative path lies in the home folder.
std::filesystem::path SaveFolderPath(const std::string& setting, const std::filesystem::path& home);

}  // namespace quern::ui
