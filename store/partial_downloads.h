// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data files that hold a download which ended early (cancelled, stopped, cut by a fault)
// are listed by name in "partial.txt" beside them, so that every window that lists or
// shows them later can say so. The data files themselves keep their format.
#include <filesystem>
#include <set>
#include <string>

namespace quern {

inline constexpr const char* kPartialListName = "partial.txt";

// Adds the file's name to the list of its folder (once); raises EFileError when the list
// cannot be written.
void MarkPartial(const std::filesystem::path& dataFile);
// The names listed for a folder; empty when there is no list.
std::set<std::string> PartialFiles(const std::filesystem::path& folder);
bool IsPartial(const std::filesystem::path& dataFile);

}  // namespace quern
