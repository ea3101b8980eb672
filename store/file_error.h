// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quern {

// A file or folder that cannot be read or written; the message names the path.
class EFileError : public std::runtime_error {
 public:
  EFileError(const std::string& message, std::filesystem::path path)
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every name a file mask can give is taken by an existing file.
class EFileNameTaken : public EFileError {
 public:
  using EFileError::EFileError;
};

}  // namespace quern
