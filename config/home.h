#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quern::config {

// The program folder: everything the program keeps beside itself lives here.
// Order: --home, $QUERN_HOME, the executable's folder when it holds a quern.ini or is
// writable, else $XDG_DATA_HOME/quern (~/.local/share/quern).
std::filesystem::path ResolveHome(const std::optional<std::string>& homeOption,
                                  const std::filesystem::path& executable);

// The folder of the running executable (from /proc/self/exe, else argv[0]).
std::filesystem::path ExecutablePath(const char* argv0);

inline std::filesystem::path IniPath(const std::filesystem::path& home) { return home / "quern.ini"; }

// A path that is not absolute is relative to the home folder.
std::filesystem::path InHome(const std::filesystem::path& home, const std::string& path);

}  // namespace quern::config
