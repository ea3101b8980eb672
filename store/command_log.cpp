// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/command_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "store/file_error.h"

namespace quern {

namespace {
constexpr std::string_view kCrLf = "\r\n";
}

TCommandLog::~TCommandLog() { Close(); }

void TCommandLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TCommandLog::AddLine(std::string_view head, std::string_view text) {
  starts_.push_back(buffer_.size());
  buffer_.append(head).append(text).append(kCrLf);
}

void TCommandLog::Add(std::string_view line, TCommandDirection direction) {
  AddLine(direction == sCommand ? ">> " : "<<", line);
}

void TCommandLog::EditLine(std::string_view text) {
  if (starts_.empty()) {
    AddLine(",", text);
    return;
  }
  buffer_.resize(buffer_.size() - kCrLf.size());
  buffer_.append(",").append(text).append(kCrLf);
  valid_ = std::min(valid_, starts_.back());
}

std::string_view TCommandLog::Line(std::size_t i) const {
  std::size_t begin = starts_.at(i);
  std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : buffer_.size();
  return std::string_view(buffer_).substr(begin, end - begin - kCrLf.size());
}

void TCommandLog::SetFile(const std::filesystem::path& file) {
  if (file == file_) return;
  Close();
  file_ = file;
  valid_ = 0;
  fileSize_ = kUnknown;
}

void TCommandLog::Flush() {
  if (file_.empty()) return;
  auto fail = [this](const char* what) {
    int error = errno;
    fileSize_ = kUnknown;
    throw EFileError(fmt::format("Cannot {} {}: {}", what, file_.string(), std::strerror(error)), file_);
  };
  if (fd_ < 0) {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("open");
    fileSize_ = kUnknown;
  }
  if (fileSize_ != valid_ && ::ftruncate(fd_, static_cast<off_t>(valid_)) != 0) fail("write");
  fileSize_ = valid_;
  while (valid_ < buffer_.size()) {
    ssize_t n = ::pwrite(fd_, buffer_.data() + valid_, buffer_.size() - valid_, static_cast<off_t>(valid_));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    valid_ += static_cast<std::size_t>(n);
    fileSize_ = valid_;
  }
}

}  // namespace quern
