// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/import_paths.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "archive/status.h"

namespace quern::archive {

std::vector<std::filesystem::path> ImportableFiles(const std::filesystem::path& path) {
  if (!std::filesystem::is_directory(path)) return {path};
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if ((name.starts_with("data_") && name.ends_with(".csv")) || IsCommandLogName(entry.path()))
      out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TPathImport ImportFile(TArchive& archive, const std::filesystem::path& file, const config::TIniSettings& ini,
                       const std::filesystem::path& home, const TDownloadFacts& facts) {
  TPathImport imp;
  imp.path = file;
  try {
    if (!std::filesystem::is_regular_file(file)) throw EArchiveError("no such file");
    std::vector<TFileRecords> files;
    if (IsCommandLogName(file)) {
      files = ReadCommandLogRecords(file, ini, home, imp.notes);
      if (files.empty()) throw EArchiveError("no measurements in the command log");
    } else {
      // The content decides before the lines are read: a file imported before is not read again.
      const std::string sha = Sha256OfFile(file);
      if (auto name = archive.FileBySha(sha)) {
        TImportResult r;
        r.already = true;
        r.alreadyAs = *name;
        imp.results.push_back(r);
        return imp;
      }
      files.push_back(ReadDataFileRecords(file, ini, home, imp.notes, sha));
    }
    for (TFileRecords& f : files) {
      if (facts.downloaded) f.facts.downloaded = facts.downloaded;
      if (facts.battery) f.facts.battery = facts.battery;
      if (facts.capacity) f.facts.capacity = facts.capacity;
      f.facts.clockSets.insert(f.facts.clockSets.end(), facts.clockSets.begin(), facts.clockSets.end());
      imp.results.push_back(archive.Import(std::move(f)));
    }
  } catch (const std::exception& e) {
    imp.error = e.what();
  }
  return imp;
}

std::vector<std::string> ImportLines(const TPathImport& imp) {
  std::vector<std::string> out;
  const std::string path = imp.path.string();
  for (const TImportResult& r : imp.results) {
    if (r.already) {
      out.push_back(fmt::format("already imported {} (as {}): nothing changed", path, r.alreadyAs));
      continue;
    }
    out.push_back(fmt::format("imported {} {} {} records: {} new, {} already there, {} conflicts", path, r.serial,
                              r.records, r.added, r.same, r.conflicts));
    for (const TConflictReport& c : r.conflictFiles)
      out.push_back(fmt::format("conflict {} {} records differ between {} and {}, the first at {}", r.serial, c.count,
                                imp.path.filename().string(), c.otherFile, FormatUtc(c.first)));
  }
  return out;
}

}  // namespace quern::archive
