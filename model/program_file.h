// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quern {

// A file name from a setting or the program, with "\" read as a folder separator.
std::string NativePath(std::string_view name);
// A relative name taken from folder; an absolute one unchanged.
std::string PathInFolder(std::string_view name, const std::string& folder);

// A firmware file named by a setting ("FW\\quern.tau", "fw\\KVR.txt"): "\\" separates
// folders, a relative name is taken from `home` (never from the current directory), and
// each part that does not exist as written is matched without regard to case, so "FW"
// finds "fw". A missing file keeps the rest of the name as written, so an error names
// what was asked for.
std::filesystem::path FirmwarePath(const std::filesystem::path& home, std::string_view name);

// True when the file exists as named; else, when it exists in programFolder, name
// becomes that full path and the result is true; else false.
bool FindNearProgram(std::string& name, const std::string& programFolder);

}  // namespace quern
