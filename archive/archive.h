// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The field archive: every download of every logger in one database, merged into one
// series per logger. Records are keyed by logger serial and time: the same record from
// two downloads is stored once; a different one for the same time is kept beside it as
// a conflict that names both files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/db.h"
#include "archive/record.h"
#include "model/device_type.h"

namespace quern::archive {

// The logger's clock as a download found it: off by offset seconds (logger minus
// computer) at time (UTC seconds), before it was set.
struct TClockSet {
  std::int64_t time = 0;
  std::int64_t offset = 0;
};

// What is known of a download beyond its records.
struct TDownloadFacts {
  std::optional<std::int64_t> downloaded;  // UTC seconds; the file's time when not known
  std::optional<std::int64_t> battery;     // of the last download, as the logger reported
  std::optional<std::int64_t> capacity;    // percent of memory in use
  std::vector<TClockSet> clockSets;
};

// One file's records, ready to merge.
struct TFileRecords {
  std::string serial;
  TDeviceType kind = dUnknown;
  std::string name;                 // file name shown in reports
  std::filesystem::path path;
  std::string sha256;               // of the content: a file is imported once
  std::string source = "data";      // "data" or "command"
  std::vector<TRecord> records;     // in file order
  TDownloadFacts facts;
};

// Conflicts of an import with one other file.
struct TConflictReport {
  std::string otherFile;
  std::int64_t count = 0;
  std::int64_t first = 0;  // UTC seconds of the first
};

struct TImportResult {
  std::int64_t fileId = 0;     // the file's row (0 when it was imported before)
  bool already = false;        // the same content was imported before
  std::string alreadyAs;       // under this name
  std::string serial;
  std::int64_t records = 0;    // records of the file
  std::int64_t added = 0;      // new to the series
  std::int64_t same = 0;       // already in the series
  std::int64_t conflicts = 0;  // differ from what the series holds
  std::vector<TConflictReport> conflictFiles;
};

// A logger's settings and the summary of its whole series.
struct TLogger {
  std::int64_t id = 0;
  std::string serial;
  TDeviceType kind = dUnknown;
  std::optional<std::int64_t> zone;
  std::string site, soil, note;
  std::optional<double> soilA, soilB, soilC, lat, lon;
  std::optional<std::int64_t> first, last, interval, lastDownload, battery, capacity;
  std::int64_t records = 0, gaps = 0, gapTime = 0, conflicts = 0, suspect = 0, files = 0;
};

// What `archive set` changes; an absent field stays.
struct TLoggerSettings {
  std::optional<std::string> site, note;
  std::optional<std::string> soil;  // profile name, with its coefficients
  std::optional<double> soilA, soilB, soilC;
  std::optional<double> lat, lon;
};

struct TConflict {
  std::int64_t time = 0;
  TRecord record;              // the differing record (its file: record.file)
  std::int64_t otherFile = 0;  // the file of the record the series holds
};

class TArchive {
 public:
  // Opens the database and brings its schema up to date.
  explicit TArchive(std::unique_ptr<TDb> db);
  static TArchive Open(const std::string& url) { return TArchive(OpenDb(url)); }

  // Merges one file into its logger's series, in one transaction.
  TImportResult Import(TFileRecords file);

  // Clock sets a download's command log shows, recorded for the file it wrote.
  void AddClockSets(std::int64_t fileId, const std::vector<TClockSet>& sets);

  // A known file with this content: its name.
  std::optional<std::string> FileBySha(const std::string& sha256);

  // EArchiveError when the serial is not in the archive and not a number.
  void SetLogger(const std::string& serial, const TLoggerSettings& s);
  std::vector<TLogger> Loggers();
  std::optional<TLogger> Logger(const std::string& serial);

  // A logger's records from..to (UTC seconds, inclusive), in time order.
  std::vector<TRecord> Series(const std::string& serial, std::int64_t from = INT64_MIN, std::int64_t to = INT64_MAX);
  // Several loggers' records from..to in one query: visit gets each logger's records in
  // time order, a run at a time (a logger without records in the range is not visited).
  // visit returns false to stop.
  using TSeriesVisit = std::function<bool(const std::string& serial, std::span<const TRecord> records)>;
  void VisitSeries(const std::vector<std::string>& serials, std::int64_t from, std::int64_t to,
                   const TSeriesVisit& visit);
  std::vector<TConflict> Conflicts(const std::string& serial);
  std::vector<TClockSet> ClockSets(const std::string& serial);
  std::string FileName(std::int64_t fileId);

  TDb& Db() { return *db_; }

 private:
  std::int64_t LoggerId(const std::string& serial, TDeviceType kind, bool create);
  std::vector<TRecord> LoadSeries(std::int64_t logger, std::int64_t from, std::int64_t to);
  void WriteChunks(std::int64_t logger, const std::vector<TRecord>& records);
  // whole: the logger's whole series when the caller holds it, else it is read.
  void UpdateSummary(std::int64_t logger, const std::vector<TRecord>* whole = nullptr);
  void InsertClockSets(std::int64_t logger, std::int64_t fileId, const std::vector<TClockSet>& sets);

  std::unique_ptr<TDb> db_;
};

// Unix seconds now.
std::int64_t NowUtc();

}  // namespace quern::archive
