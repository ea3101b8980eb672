// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/text_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <string>

#include <fmt/format.h>

#include "store/file_error.h"

namespace quern {

namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path, int error) {
  throw EFileError(fmt::format("Cannot {} {}: {}", what, path.string(), std::strerror(error)), path);
}

// An open descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view content, const std::filesystem::path& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes content to a fresh temporary file beside path and returns its name.
std::filesystem::path WriteTemporary(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Fd fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) Fail("create a file in", folder, errno);
  std::filesystem::path temporary = pattern;
  try {
    WriteAll(fd.get(), content, path);
    if (::fchmod(fd.get(), 0644) != 0) Fail("write", path, errno);
    if (::close(fd.release()) != 0) Fail("write", path, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

}  // namespace

void WriteFileReplace(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = WriteTemporary(path, content);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    Fail("write", path, error);
  }
}

void WriteFileNew(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = WriteTemporary(path, content);
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      // File systems without RENAME_NOREPLACE: link() fails as well when the name exists.
      error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temporary.c_str());
    if (error != 0) Fail("create", path, error);
  }
}

void AppendToFile(const std::filesystem::path& path, std::string_view content, bool sync) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd.get() < 0) Fail("open", path, errno);
  WriteAll(fd.get(), content, path);
  if (sync && ::fsync(fd.get()) != 0) Fail("write", path, errno);
  if (::close(fd.release()) != 0) Fail("write", path, errno);
}

std::vector<std::filesystem::path> RemoveStaleTemporaries(const std::filesystem::path& folder,
                                                          std::chrono::seconds age) {
  // The names WriteTemporary gives: "." + the file's name + "." + six characters of mkstemp.
  auto isTemporary = [](const std::string& name) {
    if (name.size() < 1 + 4 + 7 || name.front() != '.' || name[name.size() - 7] != '.') return false;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i)
      if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return std::string_view(name).substr(0, name.size() - 7).ends_with(".csv");
  };
  std::vector<std::filesystem::path> removed;
  std::error_code ec;
  const auto before = std::filesystem::file_time_type::clock::now() - age;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code one;
    if (!entry.is_regular_file(one) || !isTemporary(entry.path().filename().string())) continue;
    if (entry.last_write_time(one) > before || one) continue;
    if (std::filesystem::remove(entry.path(), one)) removed.push_back(entry.path());
  }
  return removed;
}

void EnsureFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
  std::filesystem::create_directories(folder, ec);
  if (ec) Fail("create the folder", folder, ec.value());
}

}  // namespace quern
