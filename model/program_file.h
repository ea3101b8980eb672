#pragma once

#include <string>
#include <string_view>

namespace quern {

// A file name from a setting or the program, with "\" read as a folder separator.
std::string NativePath(std::string_view name);
// A relative name taken from folder; an absolute one unchanged.
std::string PathInFolder(std::string_view name, const std::string& folder);

// True when the file exists as named; else, when it exists in programFolder, name
// becomes that full path and the result is true; else false.
bool FindNearProgram(std::string& name, const std::string& programFolder);

}  // namespace quern
