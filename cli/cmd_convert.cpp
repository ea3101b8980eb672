// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <exception>
#include <iostream>
#include <optional>

#include "analysis/data_file_reader.h"
#include "analysis/file_summary.h"
#include "analysis/reader_settings.h"
#include "calibration/calib.h"
#include "calibration/calib_page.h"
#include "cli/command.h"
#include "cli/settings.h"
#include "config/ini_load.h"
#include "model/decimal.h"

namespace quern::cli {

namespace {

// What the dates of a file made of its lines: said on stderr, since the copy does not.
void ReportDates(const std::filesystem::path& file, const TLoadResult& r) {
  const std::string name = "convert: " + file.string();
  if (!r.dateGuess.empty()) std::cerr << name << ": " << r.dateGuess << '\n';
  if (r.undated > 0)
    std::cerr << name << ": " << r.undated << " lines with a date that cannot be read, the first at line "
              << r.firstUndated << "; they are written empty\n";
  if (r.outOfRange > 0) std::cerr << name << ": " << r.outOfRange << " lines carry a date outside 2001-2099\n";
}

}  // namespace

// "Fix Time" / "Calibrate directory": conv_<name> in the formats of the settings.
int RunConvert(const Args& args, const Context& ctx) {
  if (args.positional.empty()) throw UsageError("no data file given");
  if (args.has("zero-shift") && !args.has("calibrate")) throw UsageError("--zero-shift needs --calibrate");
  const auto settings = ReadSettings(ctx, "convert");
  const config::TIniLoad& ini = *settings;
  Tdmd dmd(ctx.home);
  ApplyDataFileSettings(ini, dmd);
  TCalib calib;
  TCalibPage page(calib, dmd);
  TLoadOptions options;
  options.convert = true;
  options.fillTable = false;
  options.zeroShift = args.has("zero-shift");
  if (args.has("out")) options.outFolder = std::filesystem::absolute(*args.value("out"));
  if (auto profile = args.value("calibrate")) {
    std::filesystem::path source = ctx.home / "calib.txt";  // the profile file read, if any
    if (auto file = args.value("profiles")) {
      source = std::filesystem::absolute(*file);
      if (!std::filesystem::is_regular_file(source)) {
        std::cerr << "convert: no such profiles file: " << source.string() << '\n';
        return kExitFailed;
      }
      dmd.load_inter(source.string());
    } else {
      page.LoadProfiles(ctx.home, "");
      if (!std::filesystem::is_regular_file(source)) source.clear();
    }
    if (dmd.kbSanda.Rows().empty()) {
      std::cerr << "convert: " << source.string() << ": no soil profile in the file\n";
      return kExitFailed;
    }
    const std::optional<std::int32_t> id = ProfileIdByName(dmd, *profile);
    if (!id) {
      std::cerr << "convert: no soil profile named '" << *profile << "'"
                << (source.empty() ? std::string(" among the built-in ones") : " in " + source.string()) << '\n';
      return kExitFailed;
    }
    try {
      page.ApplyProfile(*id, TApplyTrigger::None, "50", "3635", dQuern4, 0);
    } catch (const std::exception& e) {
      std::cerr << "convert: " << e.what() << '\n';
      return kExitFailed;
    }
    options.calib = &calib;
    std::cerr << "convert: calibrating with " << calib.PName << '\n';
  } else if (args.has("profiles")) {
    throw UsageError("--profiles needs --calibrate");
  }
  if (!options.outFolder.empty()) std::filesystem::create_directories(options.outFolder);
  int exit = kExitOk;
  TFormatSettings format = DefaultFormatSettings();
  for (const std::string& name : args.positional) {
    const std::filesystem::path file = std::filesystem::absolute(name);
    try {
      // As a click on the file does: its summary's layout is the fallback, never the
      // layout of the file before it.
      const TLoadResult r = LoadDataFile(file, dmd, options, ReadFileSummary(file, format).format);
      format = r.format;
      if (r.converted.empty()) {
        std::cerr << "convert: " << file.string() << ": fewer than 2 lines, nothing written\n";
        exit = kExitFailed;
        continue;
      }
      if (options.calib && !r.calibrated) {
        std::cerr << "convert: " << file.string() << ": " << kCannotCalibrate << ": the copy keeps its values\n";
        exit = kExitFailed;
      }
      if (r.skipped > 0) std::cerr << "convert: " << file.string() << ": skipped " << r.skipped << " lines\n";
      ReportDates(file, r);
      std::cout << "saved " << r.converted.string() << ' ' << r.convertedLines << " lines\n";
    } catch (const std::exception& e) {
      std::cerr << "convert: " << file.string() << ": " << e.what() << '\n';
      exit = kExitFailed;
    }
  }
  return exit;
}

}  // namespace quern::cli
