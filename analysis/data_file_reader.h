// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's reader of a data file: every line into the measurement table and, with
// conversion, into the converted copy; the lines of the chosen range to the graph and
// the table.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis/file_summary.h"
#include "model/datetime.h"
#include "model/format_settings.h"
#include "model/mereni.h"
#include "store/dmd.h"

namespace quern {

class TCalib;

struct TLoadOptions {
  bool convert = false;          // write "conv_" + name
  std::filesystem::path outFolder;  // of the converted copy; empty: the file's folder
  TDateTime from = -1, to = -1;  // range for the graph and table; negative: whole file
  TCalib* calib = nullptr;       // calibrate every line (fCalcPoly) with this object, when
                                 // the file's kind can be calibrated (CanCalibrate)
  bool zeroShift = false;        // calibrated lines carry the shifted-zero volume
  bool fillTable = true;         // append every line to dmd.kmMereni
  // Each line in range (the window plots it and adds its row).
  std::function<void(const TMereni&)> onInRange;
  // (position, maximum) per line; false cancels (nothing is written then).
  std::function<bool(std::size_t, std::size_t)> progress;
};

struct TLoadResult {
  std::string serial = "0";      // 8 digits after "data_", else "0"
  TDeviceType deviceType = dUnknown;
  TFormatSettings format;        // the date layout used
  std::size_t lines = 0;         // lines of the file
  std::size_t read = 0;          // lines read as measurements
  std::size_t skipped = 0;       // lines with fewer than 8 fields (blank ones too)
  std::size_t undated = 0;       // lines whose date cannot be read (converted empty)
  std::size_t firstUndated = 0;  // line number (from 1) of the first of them
  std::size_t outOfRange = 0;    // lines dated outside 2001..2099
  std::string dateGuess;         // how two-digit years were read (TwoDigitYearNote)
  std::size_t inRange = 0;
  std::int32_t minTick = 5000, maxTick = 0;
  bool cancelled = false;
  bool calibrated = false;       // a calibration was asked for and the kind takes it
  std::filesystem::path converted;  // the converted copy written
  std::size_t convertedLines = 0;
  // The file's summary, as the file list shows it: the reader gathers it on its first
  // pass, so a list need not read the file once more.
  TFileSummary summary;
};

// The serial a data file's name carries: the 8 characters after the first "data_" when
// they are an integer, else "0".
std::string SerialOfDataFileName(std::string_view name);

// Reads a data file, streamed in two passes (the summary with the date layout, then the
// lines), so the file is never held whole. fallback is the layout of the last summary,
// used when the lines do not tell. Lines with fewer than 8 fields are skipped and counted (they would otherwise
// repeat the line before). EFileError when the file cannot be read or the copy not
// written; EDateFormatError when the first date has no separator.
TLoadResult LoadDataFile(const std::filesystem::path& file, Tdmd& dmd, const TLoadOptions& options,
                         const TFormatSettings& fallback = DefaultFormatSettings());

}  // namespace quern
