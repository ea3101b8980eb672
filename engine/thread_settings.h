// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every front end of the device thread starts from: the thread's settings and the
// data module as quern.ini describes them.
#include <filesystem>
#include <memory>
#include <string>

#include "config/ini_load.h"
#include "engine/thr_context.h"
#include "store/dmd.h"

namespace quern {

// The thread's settings from the INI file.
TThrSettings ThreadSettings(const config::TIniLoad& ini, const std::filesystem::path& home);
std::unique_ptr<Tdmd> MakeDataModule(const config::TIniLoad& ini, const std::filesystem::path& home,
                                     const std::string& saveFolder);

}  // namespace quern
