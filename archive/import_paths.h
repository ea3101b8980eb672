// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Import of files and folders: data files (data_*.csv) and command logs (command_*.csv),
// each in its own transaction, what happened to each as a line of text.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/file_import.h"

namespace quern::archive {

struct TPathImport {
  std::filesystem::path path;
  std::vector<TImportResult> results;  // one per logger of the file
  TReadNotes notes;
  std::string error;                   // the file could not be imported
};

// The files a path names: itself, or the data files and command logs below a folder,
// in name order.
std::vector<std::filesystem::path> ImportableFiles(const std::filesystem::path& path);

// Imports one file; facts are what the download knew (battery, clock sets).
TPathImport ImportFile(TArchive& archive, const std::filesystem::path& file, const config::TIniSettings& ini,
                       const std::filesystem::path& home, const TDownloadFacts& facts = {});

// "imported ...", "already imported ...", "conflict ..." lines for stdout.
std::vector<std::string> ImportLines(const TPathImport& imp);

}  // namespace quern::archive
