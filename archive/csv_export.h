// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive as CSV for an analysis in R or pandas: long (one value a line) or wide
// (one column per logger and quantity), with the marks of the status.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace quern::archive {

enum class TExportFormat { Long, Wide };

struct TExportOptions {
  std::vector<std::string> serials;  // empty: every logger
  std::vector<std::string> sites;    // empty: every site
  std::optional<std::int64_t> from, to;  // UTC seconds, inclusive
  bool calibrated = false;  // add the water content (vwc, percent) where a soil is set
  bool local = false;       // times in the logger's zone instead of UTC
  TExportFormat format = TExportFormat::Long;
};

struct TExportResult {
  std::size_t lines = 0;  // with the header
  std::size_t loggers = 0;
};

// Writes the export to out (a temporary file renamed into place). EArchiveError and
// EFileError.
TExportResult ExportCsv(TArchive& archive, const TExportOptions& options, const std::filesystem::path& out);

// "2024-03-01T00:00:00Z", or with zone (quarter hours) "2024-03-01T01:00:00+01:00".
std::string IsoTime(std::int64_t utc, std::optional<std::int32_t> zone);

}  // namespace quern::archive
