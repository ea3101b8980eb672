// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/file_check.h"

#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "store/file_error.h"

namespace quern {

TMereni LastSavedEvent(const std::filesystem::path& file) {
  TFormatSettings fs = DefaultFormatSettings();
  try {
    fs = ReadFileSummary(file, fs).format;
  } catch (const std::exception&) {
    // Unreadable, or no date separator: the last line is read as the program writes.
  }
  return Tdmd::loadLastLine(file, fs);
}

TDatasetCheck DatasetCheckFor(const std::filesystem::path& dataFile, const config::TIniSettings& ini,
                              TDeviceType kind, std::optional<TFormatSettings> format) {
  TDatasetCheck check;
  check.LastFileEvent = format ? Tdmd::loadLastLine(dataFile, *format) : LastSavedEvent(dataFile);
  check.DataFile = dataFile.string();
  check.DataFolder = dataFile.parent_path();
  check.DeviceType = kind;
  check.DateTimeFormat = ini.DateTimeFormat;
  check.DecimalSeparator = ini.FloatSeparator.empty() ? '.' : ini.FloatSeparator[0];
  return check;
}

TFileCheck CheckDataFile(const std::filesystem::path& file, const config::TIniSettings& ini, std::uint8_t mode,
                         TDateTime nowUtc, const std::function<bool(std::size_t, std::size_t)>& progress) {
  TFileCheck out;
  Tdmd dmd(file.parent_path());
  ApplyDataFileSettings(ini, dmd);
  TLoadOptions options;
  options.fillTable = false;
  options.onInRange = [&out](const TMereni& m) { out.list.push_back(m); };
  options.progress = progress;
  out.load = LoadDataFile(file, dmd, options, ReadFileSummary(file, DefaultFormatSettings()).format);
  if (out.load.cancelled) throw EDatasetCheckError("cancelled");
  for (TMereni& m : out.list)
    if (m.fMode == 0) m.SetMode(mode);
  TDatasetCheck check = DatasetCheckFor(file, ini, out.load.deviceType, out.load.format);
  if (progress) check.OnProgress = progress;
  out.events = check.DoAnalysis(&out.list, nowUtc);
  out.susp = check.SuspList();
  out.savedCopy = check.SavedCopy();
  out.log = check.TextLog();
  return out;
}

}  // namespace quern
