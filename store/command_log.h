// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quern {

enum TCommandDirection { sCommand, sReply };

// The lines of the command log and the file that mirrors them. The file always ends up
// holding every line followed by CR LF, as if it were rewritten whole, but a write only
// appends what is new (and rewrites the last line when it grew), so a download of tens
// of thousands of exchanges costs one small write per exchange.
class TCommandLog {
 public:
  TCommandLog() = default;
  TCommandLog(const TCommandLog&) = delete;
  TCommandLog& operator=(const TCommandLog&) = delete;
  ~TCommandLog();

  // ">> " + line for a command, "<<" + line for a reply.
  void Add(std::string_view line, TCommandDirection direction);
  // Appends "," + text to the last line (a line of its own when there is none).
  void EditLine(std::string_view text);

  std::size_t Count() const { return starts_.size(); }
  std::string_view Line(std::size_t i) const;
  // Every line followed by CR LF: exactly what the file holds after Flush.
  std::string_view Content() const { return buffer_; }

  // The file the next Flush writes; a new name gets all lines.
  void SetFile(const std::filesystem::path& file);
  const std::filesystem::path& File() const { return file_; }
  // Brings the file up to Content(); raises EFileError when it cannot be written.
  void Flush();

 private:
  void AddLine(std::string_view head, std::string_view text);
  void Close();

  std::string buffer_;
  std::vector<std::size_t> starts_;
  std::filesystem::path file_;
  int fd_ = -1;
  std::size_t valid_ = 0;                    // bytes at the file's start that equal buffer_
  std::size_t fileSize_ = 0;                 // what the file holds, when known
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
};

}  // namespace quern
