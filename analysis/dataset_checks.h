// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/datetime.h"
#include "model/device_type.h"
#include "model/mereni.h"
#include "store/data_line.h"
#include "store/mereni_row.h"

namespace quern {

// The checks cannot run (no list, too few measurements, cancelled).
class EDatasetCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a result line checked, so that a window can say it in its own words.
enum class TCheckItem { lastEvent, lastSavedEvent, interval, missing, redundant, duplicateFreeCopy, suspect };

// One result line.
struct TEvent {
  std::int32_t pit = 0;
  std::uint8_t img = 0;  // 1 passed, 0 failed
  std::string Subject;   // "Description"
  std::string Detail;
  TCheckItem item = TCheckItem::lastEvent;
  // The number the detail names: minutes (ages: negative in the future, the interval) or
  // a count (holes, duplicates, suspect measurements).
  std::int64_t amount = 0;
  bool Passed() const { return img == 1; }
};

// "Description;Detail;passed|failed"
std::string FormatEvent(const TEvent& e);

// Whether the interval between the last two measurements fits the logger's mode.
bool IntervalFits(std::int64_t minutes, std::uint8_t mode);

// The suspicious-value rule of the checks: a temperature that rose by more than 80 or
// is below -80 (all three for KVR3 and KVR4, the first for other kinds), or a moisture
// count below 10 (every kind but Thermochron).
bool SuspiciousMeasurement(TDeviceType kind, const TMereni& current, const TMereni& previous);

// Checks of a downloaded series: age of the last measurement and of the data file's last
// line, the last interval against the mode, holes, duplicate time stamps (removed into a
// copy of the data file) and suspicious values. Times are compared on values rounded to
// the millisecond.
class TDatasetCheck {
 public:
  // progress(position, maximum) between measurements; false cancels the analysis.
  using TProgress = std::function<bool(std::size_t position, std::size_t maximum)>;

  // Settings, as the main window gives them.
  TMereni LastFileEvent;            // read back from the last line of the data file
  std::string DataFile;             // name of the saved data file
  std::filesystem::path DataFolder; // where the duplicate-free copy goes
  TDeviceType DeviceType = dUnknown;
  bool WasBreak = false;            // the download was interrupted: no age checks
  std::string DateTimeFormat = "yyyy.mm.dd hh:nn";  // of the copy's lines
  char DecimalSeparator = '.';
  TProgress OnProgress;

  // Runs every check on list against nowUtc. EDatasetCheckError without a list or with
  // fewer than 3 measurements.
  std::vector<TEvent> DoAnalysis(const std::vector<TMereni>* list, TDateTime nowUtc);

  // Fills the working table and SuspList from list; returns the number of gaps longer
  // than 17 minutes.
  std::int32_t FindHoles(const std::vector<TMereni>& list);
  // Marks rows less than a second after the previous one (in time order) with ErrFlag
  // 200; returns their number.
  std::int32_t FindDuplicates();
  // Deletes the marked rows.
  void Removeduplicity();
  // Writes the working table in key order as table lines, replacing path. Returns the
  // number of lines.
  std::size_t SaveTable(const std::filesystem::path& path) const;

  const std::vector<TMereni>& SuspList() const { return fSuspList; }
  const std::vector<TMereniRow>& WorkingTable() const { return kmMereni; }
  const std::vector<std::string>& TextLog() const { return fLog; }
  // Path of the duplicate-free copy written by the last DoAnalysis (empty when none).
  const std::filesystem::path& SavedCopy() const { return fSavedCopy; }

 private:
  void Progress(std::size_t position, std::size_t maximum) const;
  bool Suspicious(const TMereni& current, const TMereni& previous) const;
  std::filesystem::path CopyPath() const;

  std::vector<TMereniRow> kmMereni;  // the working table, in key order
  std::vector<TMereni> fSuspList;
  std::vector<std::string> fLog;
  std::filesystem::path fSavedCopy;
};

}  // namespace quern
