// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

// Far above any logger's file (a full memory is about 30 MB): a link to /dev/zero or a
// runaway file is refused instead of taking the memory.
inline constexpr std::uintmax_t kMaxInputFileBytes = std::uintmax_t{1} << 30;

// A file opened for reading only when it is a regular file (after links) of at most
// maxBytes: a FIFO, a device or a folder is refused without waiting for a writer.
// Throws EFileError naming the file and the reason.
class TInputFile {
 public:
  explicit TInputFile(const std::filesystem::path& file, std::uintmax_t maxBytes = kMaxInputFileBytes);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  std::uintmax_t Size() const { return size_; }
  // Up to n bytes; 0 at the end. Throws EFileError on a read error or when the file grew
  // past the limit while being read.
  std::size_t Read(char* buffer, std::size_t n);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uintmax_t size_ = 0, maxBytes_ = 0, read_ = 0;
};

// The bytes of a file (TInputFile's rules); keepGoing, asked between large pieces, stops
// the read with nothing. Throws EFileError.
std::optional<std::string> ReadInputFile(const std::filesystem::path& file,
                                         const std::function<bool()>& keepGoing = {},
                                         std::uintmax_t maxBytes = kMaxInputFileBytes);

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& file);

// Lines of a text with CR LF, LF or CR ends; a final line end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The lines of a file as SplitLines gives them, read piece by piece so that the file is
// never held whole; false when it cannot be read (the reason in *error when given).
bool ForEachLine(const std::filesystem::path& file, const std::function<void(std::string_view line)>& each,
                 std::size_t pieceSize = 1 << 16, std::string* error = nullptr);
// The same, stopping when each returns false. Throws EFileError (TInputFile's rules).
// true when every line was given.
bool ReadLines(const std::filesystem::path& file, const std::function<bool(std::string_view line)>& each,
               std::size_t pieceSize = 1 << 20);
// The same lines, handed on a piece's worth at a time (the views hold until each returns),
// so that a caller can read them side by side.
bool ReadLineBatches(const std::filesystem::path& file,
                     const std::function<bool(std::span<const std::string_view> lines)>& each,
                     std::size_t pieceSize = 1 << 20);

}  // namespace quern
