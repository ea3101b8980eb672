// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>

namespace quern::viewer {

// What every window of the desktop program is given: the home folder and settings file.
struct AppContext {
  std::filesystem::path home;
  std::filesystem::path ini;
};

}  // namespace quern::viewer
