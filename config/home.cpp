#include "config/home.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quern::config {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}
}  // namespace

fs::path ExecutablePath(const char* argv0) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
  return fs::absolute(argv0 ? argv0 : "", ec);
}

fs::path ResolveHome(const std::optional<std::string>& homeOption, const fs::path& executable) {
  if (homeOption && !homeOption->empty()) return fs::absolute(*homeOption);
  if (auto h = env("QUERN_HOME")) return fs::absolute(*h);
  fs::path dir = executable.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    if (fs::exists(dir / "quern.ini", ec) || ::access(dir.c_str(), W_OK) == 0) return dir;
  }
  if (auto x = env("XDG_DATA_HOME")) return fs::path(*x) / "quern";
  if (auto h = env("HOME")) return fs::path(*h) / ".local" / "share" / "quern";
  return fs::current_path() / "quern";
}

fs::path InHome(const fs::path& home, const std::string& path) {
  fs::path p(path);
  return p.is_absolute() ? p : home / p;
}

}  // namespace quern::config
