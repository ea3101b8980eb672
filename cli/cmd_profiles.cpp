#include <iostream>

#include "cli/command.h"

namespace quern::cli {

// Filled in with the soil-profile loader of the data module.
int RunProfiles(const Args&, const Context&) {
  std::cerr << "profiles: not available yet\n";
  return kExitFailed;
}

}  // namespace quern::cli
