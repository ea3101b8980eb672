// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quern::cli {

// A usage error: reported with the command's usage, exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a command accepts: options that take a value ("--out DIR" or "--out=DIR") and
// flags ("--all", or "--simulate=kvr3" where a flag may carry a value after "=").
struct OptionSpec {
  std::vector<std::string> valueOptions;
  std::vector<std::string> flags;
};

struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // name without "--" -> value ("" for a bare flag)

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
};

// The whole number given with --name, within [min, max]; nullopt when the option is
// absent. Anything else is a UsageError that names the option and the range.
std::optional<long long> IntOption(const Args& args, const std::string& name, long long min, long long max);

// Options every command takes.
const OptionSpec& CommonOptions();

// Parses argv[first..] against the common options plus the command's own.
Args ParseArgs(const std::vector<std::string>& argv, const OptionSpec& spec);

}  // namespace quern::cli
