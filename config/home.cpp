// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/home.h"

#include <algorithm>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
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

bool isUnder(const fs::path& dir, const fs::path& prefix) {
  auto [p, d] = std::mismatch(prefix.begin(), prefix.end(), dir.begin(), dir.end());
  return p == prefix.end();
}
}  // namespace

bool IsSystemFolder(const fs::path& dir) {
  std::error_code ec;
  fs::path d = fs::weakly_canonical(fs::absolute(dir, ec), ec).lexically_normal();
  if (d.relative_path().empty()) return true;  // "/"
  static constexpr std::array<std::string_view, 16> kPrefixes{
      "/usr", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
      "/etc", "/var", "/srv", "/boot", "/snap", "/nix", "/gnu", "/app"};
  for (std::string_view p : kPrefixes)
    if (isUnder(d, fs::path(p))) return true;
#ifdef QUERN_INSTALL_PREFIX
  if (fs::path prefix(QUERN_INSTALL_PREFIX); !prefix.relative_path().empty() && isUnder(d, prefix.lexically_normal()))
    return true;
#endif
  if (auto h = env("HOME"); h && isUnder(d, (fs::path(*h) / ".local").lexically_normal())) return true;
  return false;
}

fs::path UserDataFolder() {
  if (auto x = env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / "quern";
  if (auto h = env("HOME")) return fs::path(*h) / ".local" / "share" / "quern";
  return fs::current_path() / "quern";
}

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
  if (!dir.empty() && !IsSystemFolder(dir)) {
    std::error_code ec;
    if (fs::exists(dir / "quern.ini", ec) || ::access(dir.c_str(), W_OK) == 0) return dir;
  }
  return UserDataFolder();
}

fs::path InHome(const fs::path& home, const std::string& path) {
  fs::path p(path);
  return p.is_absolute() ? p : home / p;
}

}  // namespace quern::config
