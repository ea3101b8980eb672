// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quern::config {

// The program folder: everything the program keeps beside itself lives here.
// Order: --home, $QUERN_HOME, the executable's folder when it is a portable copy (not
// under a system prefix) that holds a quern.ini or is writable, else UserDataFolder().
// An installed program never keeps files beside itself: for root /usr/bin is writable.
std::filesystem::path ResolveHome(const std::optional<std::string>& homeOption,
                                  const std::filesystem::path& executable);

// $XDG_DATA_HOME/quern, else ~/.local/share/quern (the current folder's quern when
// neither is set); a relative $XDG_DATA_HOME is ignored, as the XDG rules say.
std::filesystem::path UserDataFolder();

// A folder programs are installed into (/usr, /opt, /etc, ..., this build's install
// prefix, ~/.local): never a portable copy, whatever is writable there.
bool IsSystemFolder(const std::filesystem::path& dir);

// The folder of the running executable (from /proc/self/exe, else argv[0]).
std::filesystem::path ExecutablePath(const char* argv0);

inline std::filesystem::path IniPath(const std::filesystem::path& home) { return home / "quern.ini"; }

// A path that is not absolute is relative to the home folder.
std::filesystem::path InHome(const std::filesystem::path& home, const std::string& path);

}  // namespace quern::config
