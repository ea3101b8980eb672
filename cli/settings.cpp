// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/settings.h"

#include <iostream>

#include "analysis/reader_settings.h"

namespace quern::cli {

std::unique_ptr<config::TIniLoad> ReadSettings(const Context& context, std::string_view command) {
  auto ini = std::make_unique<config::TIniLoad>(context.ini, context.home);
  RefuseUnreadableDateTimeFormats(*ini);
  for (const std::string& w : ini->Warnings()) std::cerr << command << ": " << context.ini.string() << ": " << w << '\n';
  return ini;
}

}  // namespace quern::cli
