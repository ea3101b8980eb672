// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <string_view>

#include "cli/command.h"
#include "config/ini_load.h"

namespace quern::cli {

// The settings of the command's INI file; what could not be used in it is said on
// stderr, each with its section and key.
std::unique_ptr<config::TIniLoad> ReadSettings(const Context& context, std::string_view command);

}  // namespace quern::cli
