#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Lines of a text with CR LF, LF or CR ends; a final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace quern
