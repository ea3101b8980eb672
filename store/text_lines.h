#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Lines of a text with CR LF, LF or CR ends; a final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The lines of a file as SplitLines gives them, read piece by piece so that the file is
// never held whole; false when it cannot be read.
bool ForEachLine(const std::filesystem::path& file, const std::function<void(std::string_view line)>& each,
                 std::size_t pieceSize = 1 << 16);

}  // namespace quern
