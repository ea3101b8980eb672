// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/download_archiver.h"

#include <exception>

#include "analysis/data_file_reader.h"
#include "archive/import_paths.h"

namespace quern::archive {

TDownloadArchiver::TDownloadArchiver(std::string url, const config::TIniSettings& ini, std::filesystem::path home)
    : url_(std::move(url)), ini_(ini), home_(std::move(home)) {}

TDownloadArchiver::~TDownloadArchiver() = default;

TArchive& TDownloadArchiver::Archive() {
  if (!archive_) archive_ = std::make_unique<TArchive>(TArchive::Open(url_));
  return *archive_;
}

void TDownloadArchiver::Saved(const TWrittenFile& file, std::optional<std::int64_t> battery,
                              std::optional<std::int64_t> capacity) {
  const std::string serial = SerialOfDataFileName(file.path.filename().string());
  try {
    if (file.kind == "data") {
      TDownloadFacts facts;
      facts.downloaded = NowUtc();
      facts.battery = battery;
      facts.capacity = capacity;
      const TPathImport imp = ImportFile(Archive(), file.path, ini_, home_, facts);
      if (!imp.error.empty()) {
        if (OnError) OnError(file.path.string() + ": " + imp.error);
        return;
      }
      for (const TImportResult& r : imp.results)
        if (r.fileId != 0) fileOfSerial_[r.serial] = r.fileId;
      if (OnLine)
        for (const std::string& line : ImportLines(imp)) OnLine(line);
      if (OnImport) OnImport(imp);
    } else if (file.kind == "command") {
      // command_SERIAL_...: the serial after the kind.
      const std::string name = file.path.filename().string();
      const std::string logSerial = name.size() > 16 ? name.substr(8, 8) : std::string();
      auto it = fileOfSerial_.find(logSerial);
      if (it == fileOfSerial_.end()) return;
      Archive().AddClockSets(it->second, ClockSetsOfCommandLog(file.path, logSerial));
      fileOfSerial_.erase(it);
    }
  } catch (const std::exception& e) {
    archive_.reset();
    if (OnError) OnError(e.what());
  }
}

}  // namespace quern::archive
