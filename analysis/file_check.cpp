#include "analysis/file_check.h"

#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"

namespace quern {

TDatasetCheck DatasetCheckFor(const std::filesystem::path& dataFile, const config::TIniSettings& ini,
                              TDeviceType kind, const TFormatSettings& format) {
  TDatasetCheck check;
  check.LastFileEvent = Tdmd::loadLastLine(dataFile, format);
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
