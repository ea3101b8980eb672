// SPDX-License-Identifier: GPL-3.0-or-later
#include <exception>
#include <iostream>

#include "cli/command.h"
#include "model/decimal.h"
#include "store/soil_profile.h"

namespace quern::cli {

// Prints id;name;par_a;par_b;par_c of the built-in soil profiles or of a soil file.
int RunProfiles(const Args& args, const Context& context) {
  TSandaTable table;
  if (auto file = args.value("file")) {
    try {
      const std::filesystem::path path = std::filesystem::absolute(*file);
      if (!std::filesystem::is_regular_file(path)) {
        std::cerr << "profiles: no such file: " << path.string() << "\n";
        return kExitFailed;
      }
      LoadSoilTable(path, table);
      if (table.Rows().empty()) {
        std::cerr << "profiles: " << path.string() << ": no soil profile in the file\n";
        return kExitFailed;
      }
    } catch (const std::exception& e) {
      std::cerr << "profiles: " << e.what() << "\n";
      return kExitFailed;
    }
  } else {
    for (const TSandaRow& row : BuiltInSoilProfiles()) table.Append(row);
  }
  (void)context;
  for (const TSandaRow& row : table.Rows())
    std::cout << row.id << ';' << row.name << ';' << FloatToStr(row.par_a, '.') << ';'
              << FloatToStr(row.par_b, '.') << ';' << FloatToStr(row.par_c, '.') << '\n';
  return kExitOk;
}

}  // namespace quern::cli
