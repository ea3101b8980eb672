// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "store/file_error.h"

namespace quern {

namespace {

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

TInputFile::TInputFile(const std::filesystem::path& file, std::uintmax_t maxBytes) : path_(file), maxBytes_(maxBytes) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) throw EFileError("Cannot read " + file.string() + ": " + Reason(errno), file);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int e = errno;
    ::close(fd_);
    throw EFileError("Cannot read " + file.string() + ": " + Reason(e), file);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw EFileError("Cannot read " + file.string() + ": " +
                         (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file"),
                     file);
  }
  size_ = static_cast<std::uintmax_t>(st.st_size);
  if (size_ > maxBytes_) {
    ::close(fd_);
    throw EFileError("Cannot read " + file.string() + ": larger than " + std::to_string(maxBytes_ >> 20) +
                         " MB, more than any logger writes",
                     file);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TInputFile::~TInputFile() { ::close(fd_); }

std::size_t TInputFile::Read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFileError("Cannot read " + path_.string() + ": " + Reason(errno), path_);
    read_ += static_cast<std::uintmax_t>(got);
    if (read_ > maxBytes_)
      throw EFileError("Cannot read " + path_.string() + ": grew past " + std::to_string(maxBytes_ >> 20) + " MB",
                       path_);
    return static_cast<std::size_t>(got);
  }
}

std::optional<std::string> ReadInputFile(const std::filesystem::path& file, const std::function<bool()>& keepGoing,
                                         std::uintmax_t maxBytes) {
  TInputFile in(file, maxBytes);
  // Large pieces into a string sized from the file: growing as it goes would cost half
  // as much memory again. A file that grew while being read is read to its end.
  std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
  std::size_t have = 0;
  constexpr std::size_t kPiece = 4 << 20;
  for (;;) {
    if (keepGoing && !keepGoing()) return std::nullopt;
    if (bytes.size() - have < kPiece / 4) bytes.resize(bytes.size() + kPiece);
    const std::size_t got = in.Read(bytes.data() + have, std::min(kPiece, bytes.size() - have));
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& file) {
  try {
    return ReadInputFile(file);
  } catch (const EFileError&) {
    return std::nullopt;
  }
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(begin, i - begin));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

bool ReadLineBatches(const std::filesystem::path& file,
                     const std::function<bool(std::span<const std::string_view> lines)>& each, std::size_t pieceSize) {
  TInputFile in(file);
  std::string piece(std::max<std::size_t>(pieceSize, 1), '\0');
  std::string carry;     // the start of a line cut by the end of a piece
  std::string joined;    // that line made whole, while its batch is handed on
  bool afterCr = false;  // the last piece ended in CR: a LF next belongs to it
  std::vector<std::string_view> lines;
  for (std::size_t got = 0; (got = in.Read(piece.data(), piece.size())) > 0;) {
    std::string_view text(piece.data(), got);
    if (afterCr && text.front() == '\n') text.remove_prefix(1);
    afterCr = false;
    lines.clear();
    // The next CR and the next LF, each searched for once (memchr is many times faster
    // than a loop over the bytes): lines of any of the three ends cost one pass.
    const auto next = [&text](char c, std::size_t from) {
      const std::size_t at = text.find(c, from);
      return at == std::string_view::npos ? text.size() : at;
    };
    std::size_t begin = 0, cr = next('\r', 0), lf = next('\n', 0);
    for (;;) {
      if (cr < begin) cr = next('\r', begin);
      if (lf < begin) lf = next('\n', begin);
      std::size_t stop = std::min(cr, lf);
      if (stop == text.size()) break;
      if (carry.empty()) {
        lines.push_back(text.substr(begin, stop - begin));
      } else {
        joined.swap(carry);
        joined.append(text.substr(begin, stop - begin));
        carry.clear();
        lines.push_back(joined);
      }
      if (text[stop] == '\r') {
        if (stop + 1 < text.size()) {
          if (text[stop + 1] == '\n') ++stop;
        } else {
          afterCr = true;
        }
      }
      begin = stop + 1;
    }
    if (!lines.empty() && !each(lines)) return false;
    carry.append(text.substr(begin));
  }
  if (carry.empty()) return true;
  const std::string_view last = carry;
  return each({&last, 1});
}

bool ReadLines(const std::filesystem::path& file, const std::function<bool(std::string_view line)>& each,
               std::size_t pieceSize) {
  return ReadLineBatches(
      file,
      [&each](std::span<const std::string_view> lines) {
        for (const std::string_view line : lines)
          if (!each(line)) return false;
        return true;
      },
      pieceSize);
}

bool ForEachLine(const std::filesystem::path& file, const std::function<void(std::string_view line)>& each,
                 std::size_t pieceSize, std::string* error) {
  try {
    return ReadLines(
        file,
        [&each](std::string_view line) {
          each(line);
          return true;
        },
        pieceSize);
  } catch (const EFileError& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace quern
