// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <string>

namespace quern {

// Why `file` cannot be read as a file ("no such file", "is a folder", "is not a regular
// file"), or empty when it is a regular file (a link to one counts as one).
std::string NotARegularFile(const std::filesystem::path& file);

}  // namespace quern
