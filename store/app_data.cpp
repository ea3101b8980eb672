#include "store/app_data.h"

#include <cstdlib>

namespace quern {

std::filesystem::path AppDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / "quern";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local" / "share" / "quern";
  return std::filesystem::current_path() / "quern";
}

}  // namespace quern
