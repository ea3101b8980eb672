#include "model/program_file.h"

#include <algorithm>
#include <filesystem>

namespace quern {

std::string NativePath(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string PathInFolder(std::string_view name, const std::string& folder) {
    const std::filesystem::path path(NativePath(name));
    if (path.is_absolute() || folder.empty()) {
        return path.string();
    }
    return (std::filesystem::path(folder) / path).lexically_normal().string();
}

bool FindNearProgram(std::string& name, const std::string& programFolder) {
    std::error_code ec;
    if (std::filesystem::exists(NativePath(name), ec)) {
        return true;
    }
    std::string near = PathInFolder(name, programFolder);
    if (!programFolder.empty() && std::filesystem::exists(near, ec)) {
        name = std::move(near);
        return true;
    }
    return false;
}

}  // namespace quern
