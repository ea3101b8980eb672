// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quern::ui {

// What the desktop program was asked to do on its command line.
struct ProgramOptions {
  enum class Mode { MainWindow, View, Plot, Fleet, Help, Version };
  Mode mode = Mode::MainWindow;
  std::optional<std::string> home;      // --home DIR
  std::optional<std::string> ini;       // --ini FILE
  std::optional<std::string> simulate;  // --simulate[=SCENARIO]; "" for the default scenario
  bool wireTiming = false;              // --wire-timing: the simulator paces bytes as the line would
  std::optional<std::string> viewPath;  // --view [FOLDER|FILE]
  std::optional<std::string> archive;   // --fleet [--archive URL]
  // --plot FILE --out PATH [--from D] [--to D] [--size WxH]
  std::string plotFile, plotOut;
  std::optional<std::string> plotFrom, plotTo, plotSize;
};

// Throws std::invalid_argument with a message naming the option on a usage error.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

const char* ProgramUsage();

}  // namespace quern::ui
