// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A logger's whole series as one data file, so the viewer shows it across all its
// downloads like any file.
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "archive/placeholder.h"

namespace quern::archive {

// Writes data_<serial>_archive.csv into folder (seconds kept; a missing value as its
// placeholder, which the viewer does not draw) and returns its path. EFileError.
std::filesystem::path WriteSeriesDataFile(TArchive& archive, const std::string& serial,
                                          const std::filesystem::path& folder, const TPlaceholders& placeholders);

}  // namespace quern::archive
