// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Each download's data file into the archive as soon as it is saved, with what the
// download knew: battery and memory use, and the clock set found in its command log.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "archive/import_paths.h"
#include "config/ini_load.h"
#include "store/dmd.h"

namespace quern::archive {

class TDownloadArchiver {
 public:
  // url as ResolveArchiveUrl gives it; the archive is opened on the first file.
  TDownloadArchiver(std::string url, const config::TIniSettings& ini, std::filesystem::path home);
  ~TDownloadArchiver();

  // What was said about each import: a line for stdout, or an error.
  std::function<void(const std::string&)> OnLine;
  std::function<void(const std::string&)> OnError;
  // What the import of a data file found (after OnLine).
  std::function<void(const TPathImport&)> OnImport;

  // A file the download wrote: a data file is imported at once; the command log, which
  // is saved when the next logger comes or the run ends, adds its clock sets to the
  // data file of its serial.
  void Saved(const TWrittenFile& file, std::optional<std::int64_t> battery, std::optional<std::int64_t> capacity);

 private:
  TArchive& Archive();

  std::string url_;
  const config::TIniSettings& ini_;
  std::filesystem::path home_;
  std::unique_ptr<TArchive> archive_;
  std::map<std::string, std::int64_t> fileOfSerial_;  // the file imported last per serial
};

}  // namespace quern::archive
