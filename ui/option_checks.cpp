// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/option_checks.h"

#include "model/program_file.h"

namespace quern::ui {

bool IsDecimalSeparator(std::string_view s) { return s == "." || s == ","; }

std::filesystem::path SaveFolderPath(const std::string& setting, const std::filesystem::path& home) {
  if (setting.empty()) return home / "data";
  return std::filesystem::path(PathInFolder(setting, home.string()));
}

}  // namespace quern::ui
