// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's file list: one summary per data file of a folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/datetime.h"
#include "model/format_settings.h"

namespace quern {

// One entry of the file list.
struct RFileNode {
  std::int32_t index = 0;  // order in which the scan found the file, from 1
  std::string filename;    // without folder
  std::int32_t count = 0;  // lines, empty ones included
  TDateTime dataFrom = 0;  // first line; 0 when unreadable
  TDateTime dataTo = 0;    // last non-empty line; 0 when unreadable
  TDateTime created = 0;   // last-write time, local
  std::string serial;      // the 8 characters after the name's prefix
  std::uint8_t devId = 0;  // TDeviceType ordinal from the first line
  std::string error;       // why the file could not be summarised; empty when it could
  bool partial = false;    // holds a download that ended early
};

struct TFileSummary {
  RFileNode node;
  TFormatSettings format;      // the date layout found (or guessed) for the file
  bool formatDetected = false; // found from the lines rather than guessed
  bool cancelled = false;      // keepGoing said stop: the rest is not filled
  std::size_t lines = 0;       // lines of the file, also when node.count stays 0
  std::string firstLine;       // the first line that is not blank
};

// Line count, devId, first and last date-time of a data file. fallback is the format
// kept from the previous summary. EDateFormatError when line 0's date has no separator,
// EFileError when the file cannot be read. keepGoing is asked now and then on a long file.
TFileSummary ReadFileSummary(const std::filesystem::path& file, const TFormatSettings& fallback,
                             const std::function<bool()>& keepGoing = {});
// The same from lines already in memory (the file's name gives nothing here).
TFileSummary SummariseLines(const std::vector<std::string_view>& lines, const TFormatSettings& fallback);

// Columns of the file list.
enum class TFileColumn : int { serial, count, filename, dataFrom, dataInto, created, devId };

// "Unkn", "Qrn3", "Qrn4", "Varnek", "Ther", "denH", "denU", "Qr97"; empty otherwise.
std::string_view DevIdText(std::uint8_t devId);
// The text a column shows: dates as "dd.mm.yyyy", created as "dd.mm.yyyy hh:nn".
std::string FileColumnText(const RFileNode& node, TFileColumn column);
// serial;count;filename;dataFrom;dataInto;created;devId
std::string FileListLine(const RFileNode& node);

// Sorts the list by a column as the list's header does ("filename" leaves the order).
void SortFileList(std::vector<RFileNode>& list, TFileColumn column, bool ascending);

struct TScanResult {
  std::vector<RFileNode> list;      // the last file found first
  std::vector<std::string> names;   // in the order found
  TFormatSettings format;           // of the last summary
  std::vector<std::string> errors;  // files that could not be summarised, with the reason
};

struct TScanOptions {
  bool binary = false;  // binary_*.csv instead of data_*.csv
  // Called with each file after its summary ("Convert folder" converts it here).
  std::function<void(const std::filesystem::path&)> eachFile;
  // (files so far, 0) per file; false stops the scan with the files listed so far.
  std::function<bool(std::size_t, std::size_t)> progress;
  // A summary already made (the file just shown): its file is not read again.
  std::optional<RFileNode> known;
};

// The data_*.csv files of a folder, in the order the system lists them; the list shows
// the last one first. A file that cannot be summarised is listed with what is known and
// its reason added to errors; an error of eachFile stops the scan and propagates.
TScanResult ScanFolder(const std::filesystem::path& folder, const TFormatSettings& fallback,
                       const TScanOptions& options = {});

}  // namespace quern
