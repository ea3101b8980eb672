// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <string>

#include "cli/args.h"

namespace quern::cli {

// What every command gets: the resolved home folder and INI file.
struct Context {
  std::filesystem::path home;
  std::filesystem::path ini;
};

struct Command {
  std::string name;
  std::string usage;    // arguments after the name, for --help
  std::string summary;  // one line
  OptionSpec options;
  int (*run)(const Args&, const Context&);
};

// Every command of quern-cli, in the order --help lists them.
const std::vector<Command>& Commands();

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAdapter = 3;
inline constexpr int kExitDownloadFailed = 4;  // failed, ended early or could not write
// A stop by a signal: 128 + the signal's number (130 for Ctrl-C).
inline constexpr int kExitSignal = 128;

}  // namespace quern::cli
