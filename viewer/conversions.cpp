// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/conversions.h"

#include "analysis/data_file_reader.h"
#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "parser/schrott.h"

namespace quern::viewer {

namespace {

TLoadOptions ConvertOptions(TCalib* calib, bool zeroShift) {
  TLoadOptions options;
  options.convert = true;
  options.fillTable = false;
  options.calib = calib;
  options.zeroShift = zeroShift;
  return options;
}

}  // namespace

std::vector<std::filesystem::path> ConvertFile(const std::filesystem::path& file, Tdmd& dmd,
                                               const TFormatSettings& fallback, TaskControl& task, TCalib* calib,
                                               bool zeroShift) {
  TLoadOptions options = ConvertOptions(calib, zeroShift);
  options.progress = [&task](std::size_t pos, std::size_t max) { return task.Progress(pos, max); };
  const TLoadResult r = LoadDataFile(file, dmd, options, fallback);
  if (r.converted.empty()) return {};
  return {r.converted};
}

std::vector<std::filesystem::path> ConvertFolder(const std::filesystem::path& folder, Tdmd& dmd,
                                                 const TFormatSettings& fallback, TaskControl& task, TCalib* calib,
                                                 bool zeroShift) {
  std::vector<std::filesystem::path> saved;
  const TLoadOptions options = ConvertOptions(calib, zeroShift);
  TScanOptions scan;
  scan.progress = [&task](std::size_t count, std::size_t) { return task.Progress(count, 0); };
  scan.eachFile = [&](const std::filesystem::path& file) {
    if (task.Cancelled()) return;
    if (const TLoadResult r = LoadDataFile(file, dmd, options, fallback); !r.converted.empty())
      saved.push_back(r.converted);
  };
  ScanFolder(folder, fallback, scan);
  return saved;
}

TRebuildResult RebuildCommandLog(const std::filesystem::path& log, const std::filesystem::path& out,
                                 const config::TIniSettings& ini, const std::filesystem::path& home,
                                 TaskControl& task) {
  Tdmd dmd(home);
  ApplyDataFileSettings(ini, dmd);
  dmd.SetSaveFolder(out.string());
  TSchrott sch;
  ApplyParserSettings(ini, sch);
  TCommandFileLoader loader(dmd, sch);
  loader.progress = [&task](std::size_t pos, std::size_t max) { return task.Progress(pos, max); };
  return loader.LoadCommandFile(log);
}

}  // namespace quern::viewer
