#include "cli/settings.h"

#include <iostream>

namespace quern::cli {

std::unique_ptr<config::TIniLoad> ReadSettings(const Context& context, std::string_view command) {
  auto ini = std::make_unique<config::TIniLoad>(context.ini, context.home);
  for (const std::string& w : ini->Warnings()) std::cerr << command << ": " << context.ini.string() << ": " << w << '\n';
  return ini;
}

}  // namespace quern::cli
