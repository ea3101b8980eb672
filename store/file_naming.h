// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quern {

// A local wall-clock moment, as file names show it.
struct TLocalStamp {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

TLocalStamp LocalStampNow();

inline constexpr std::string_view kDefaultFileMask = "%TYP%_%SERIAL%_%DATE%_%ID%";

// The folder for a file kind: the log folder when it is set, exists and the kind is not
// a "data" kind; the save folder otherwise.
std::filesystem::path ChooseFolder(const std::filesystem::path& saveFolder,
                                   const std::filesystem::path& logFolder, std::string_view kind);

// The file name (without folder and extension) a mask gives for kind, serial name and
// counter. %TYP% and %DATE% are replaced everywhere, %TIME%, %SERIAL% and %ID% once.
std::string ApplyFileMask(std::string_view mask, std::string_view kind, std::string_view serialName,
                          int counter, const TLocalStamp& now);

// The first folder/name.csv for counter 0, 1, 2 ... that is not an existing file. The
// search ends when the mask stops giving new names (no %ID%) or after maxTries names;
// then there is no free name.
std::optional<std::filesystem::path> FindFreeFileName(const std::filesystem::path& folder,
                                                      std::string_view mask, std::string_view kind,
                                                      std::string_view serialName,
                                                      const TLocalStamp& now, int maxTries = 1000000);

}  // namespace quern
