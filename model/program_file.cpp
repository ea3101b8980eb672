// SPDX-License-Identifier: GPL-3.0-or-later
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

std::filesystem::path FirmwarePath(const std::filesystem::path& home, std::string_view name) {
    const std::filesystem::path given(NativePath(name));
    std::filesystem::path out = given.is_absolute() ? given.root_path() : home;
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const std::filesystem::path& part : given.relative_path()) {
        std::filesystem::path next = out / part;
        std::error_code ec;
        if (!std::filesystem::exists(next, ec) && std::filesystem::is_directory(out, ec)) {
            const std::string want = lower(part.string());
            for (std::filesystem::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
                if (lower(it->path().filename().string()) == want) {
                    next = it->path();
                    break;
                }
            }
        }
        out = std::move(next);
    }
    return out;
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
