// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quern {

// Whole-file writes go to a temporary file in the target's folder that is renamed into
// place, so a reader never sees half a file. Text is written byte for byte (8-bit, the
// caller supplies the CR LF line ends). Failures raise EFileError naming the path.

// Creates or replaces path.
void WriteFileReplace(const std::filesystem::path& path, std::string_view content);

// Creates path; an existing file of that name is never replaced (EFileError).
void WriteFileNew(const std::filesystem::path& path, std::string_view content);

// Appends to path, creating it when missing; `sync`: on the disk before it returns.
void AppendToFile(const std::filesystem::path& path, std::string_view content, bool sync = false);

// Creates the folder and its parents when missing.
void EnsureFolder(const std::filesystem::path& folder);

// A temporary file left by a write that never finished (the program was killed) is not
// the record of anything: the command log is, and a download is rebuilt from it. Removes
// from `folder` the temporary files of its .csv files untouched for `age`, and returns
// their names. Errors leave a file where it is.
std::vector<std::filesystem::path> RemoveStaleTemporaries(const std::filesystem::path& folder,
                                                          std::chrono::seconds age);

}  // namespace quern
