// SPDX-License-Identifier: GPL-3.0-or-later
#include <exception>
#include <limits>
#include <iostream>
#include <vector>

#include "analysis/data_file_reader.h"
#include "analysis/reader_settings.h"
#include "calibration/averages.h"
#include "calibration/export_rows.h"
#include "cli/command.h"
#include "cli/settings.h"
#include "config/ini_load.h"
#include "model/decimal.h"

namespace quern::cli {

// Window averages of a data file with their medians, written as the "avg" file.
int RunAverages(const Args& args, const Context& ctx) {
  if (args.positional.size() != 1) throw UsageError("give one data file");
  const auto windows = IntOption(args, "windows", 1, std::numeric_limits<std::int32_t>::max());
  if (!windows) throw UsageError("--windows N is needed");
  const auto n = static_cast<std::int32_t>(*windows);
  const auto settings = ReadSettings(ctx, "averages");
  const config::TIniLoad& ini = *settings;
  const std::filesystem::path file = std::filesystem::absolute(args.positional[0]);
  Tdmd dmd(ctx.home);
  ApplyDataFileSettings(ini, dmd);
  if (args.has("out")) {
    const std::filesystem::path out = std::filesystem::absolute(*args.value("out"));
    std::filesystem::create_directories(out);
    dmd.SetLogFolder("");
    dmd.SetSaveFolder(out.string());
  } else {
    dmd.SetSaveFolder(file.parent_path().string());
  }
  std::vector<TMereni> list;
  TLoadOptions options;
  options.fillTable = false;
  options.onInRange = [&list](const TMereni& m) { list.push_back(m); };
  const TLoadResult r = LoadDataFile(file, dmd, options);
  if (list.empty()) {
    std::cerr << "averages: " << file.string() << ": no measurements\n";
    return kExitFailed;
  }
  if (r.skipped > 0) std::cerr << "averages: " << file.string() << ": skipped " << r.skipped << " lines\n";
  for (TMereni& m : list) m.DeviceType = r.deviceType;
  const std::vector<RAvg> avg = ComputeAverages(list, n);
  dmd.SetSerial(StrToIntDef(r.serial, 0));
  TRowExportFormat format;
  format.IsAverage = true;
  format.DateTimeFormat = ini.DateTimeFormat;
  const std::vector<RRowNode> rows = FillRowsFromAvg(avg);
  const std::filesystem::path saved = SaveAvgMeasure(dmd, rows, format);
  std::cout << "saved " << saved.string() << ' ' << rows.size() << " lines\n";
  return kExitOk;
}

}  // namespace quern::cli
