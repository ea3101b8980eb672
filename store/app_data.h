#pragma once
#include <filesystem>

namespace quern {

// The user's application-data folder: $XDG_DATA_HOME/quern, else ~/.local/share/quern
// (the current folder when neither HOME nor XDG_DATA_HOME is set).
std::filesystem::path AppDataFolder();

}  // namespace quern
