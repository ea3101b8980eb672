// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's conversions as work for its worker thread: "Fix Time" on a file or a
// folder, "Calibrate directory", "Load Command". Each reports progress to and hears
// Cancel from the task it runs in; the window shows the outcome.
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/command_file.h"
#include "config/ini_load.h"
#include "model/format_settings.h"
#include "store/dmd.h"
#include "viewer/background_task.h"

namespace quern {
class TCalib;
}

namespace quern::viewer {

// The conv_ copy of one data file in the settings' time format; calib: calibrated.
// The copies written.
std::vector<std::filesystem::path> ConvertFile(const std::filesystem::path& file, Tdmd& dmd,
                                               const TFormatSettings& fallback, TaskControl& task,
                                               TCalib* calib = nullptr, bool zeroShift = false);
// The same for every data file of a folder.
std::vector<std::filesystem::path> ConvertFolder(const std::filesystem::path& folder, Tdmd& dmd,
                                                 const TFormatSettings& fallback, TaskControl& task,
                                                 TCalib* calib = nullptr, bool zeroShift = false);
// Data files rebuilt from a command log into out, with a store and a parser of their own
// (a download that runs meanwhile keeps its lines).
TRebuildResult RebuildCommandLog(const std::filesystem::path& log, const std::filesystem::path& out,
                                 const config::TIniSettings& ini, const std::filesystem::path& home,
                                 TaskControl& task);

}  // namespace quern::viewer
