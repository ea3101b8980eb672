#pragma once
#include <filesystem>
#include <string_view>

namespace quern {

// Whole-file writes go to a temporary file in the target's folder that is renamed into
// place, so a reader never sees half a file. Text is written byte for byte (8-bit, the
// caller supplies the CR LF line ends). Failures raise EFileError naming the path.

// Creates or replaces path.
void WriteFileReplace(const std::filesystem::path& path, std::string_view content);

// Creates path; an existing file of that name is never replaced (EFileError).
void WriteFileNew(const std::filesystem::path& path, std::string_view content);

// Appends to path, creating it when missing.
void AppendToFile(const std::filesystem::path& path, std::string_view content);

// Creates the folder and its parents when missing.
void EnsureFolder(const std::filesystem::path& folder);

}  // namespace quern
