// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Data files and command logs read into records for the archive, with the program's own
// data-file reader (every date format it detects) and the rebuild of command logs.
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/placeholder.h"
#include "config/ini_load.h"

namespace quern::archive {

// What the reader made of a file's lines, beyond its records.
struct TReadNotes {
  std::size_t skipped = 0;     // lines that are no data line
  std::size_t undated = 0;     // lines whose date cannot be read: not archived
  std::size_t outOfRange = 0;  // lines dated outside 2001..2099: not archived
  std::size_t placeholders = 0;  // values stored as missing
  std::string dateGuess;       // how two-digit years were read
};

// The placeholders of the settings.
TPlaceholders PlaceholdersOf(const config::TIniSettings& ini);

std::string Sha256OfFile(const std::filesystem::path& file);

// UTC seconds of a date-time.
std::int64_t UnixSeconds(double dateTime);
double DateTimeOfUnix(std::int64_t seconds);

// A data file's records. The serial comes from the file name (data_SERIAL_...), the kind
// from its first line. EArchiveError when the name carries no serial; the reader's
// errors when the file cannot be read.
// sha256: the content's, when the caller has it already.
TFileRecords ReadDataFileRecords(const std::filesystem::path& file, const config::TIniSettings& ini,
                                 const std::filesystem::path& home, TReadNotes& notes, std::string sha256 = {});

// The clock sets of a command log: each clock read followed by a clock set, of the
// logger with this serial (the last header reply before it names it; empty: any).
std::vector<TClockSet> ClockSetsOfCommandLog(const std::filesystem::path& log, const std::string& serial = {});

// A command log rebuilt into one set of records per logger serial it holds, so a
// download cut short is archived as far as its replies reach. EFileError when the log
// cannot be read.
std::vector<TFileRecords> ReadCommandLogRecords(const std::filesystem::path& log, const config::TIniSettings& ini,
                                                const std::filesystem::path& home, TReadNotes& notes);

// True for a file name the import takes as a command log (command_*.csv).
bool IsCommandLogName(const std::filesystem::path& file);

}  // namespace quern::archive
