// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial numbers given to loggers by the production loop, one a line in a text file
// of the program folder, so that a number is never given twice.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quern {

inline constexpr const char* kProductionSerialsFile = "production_serials.txt";

class TProductionSerials {
 public:
  explicit TProductionSerials(std::filesystem::path file);

  // Eight decimal digits.
  static bool IsSerial(const std::string& serial);
  bool Used(const std::string& serial) const;
  // Records a serial that is given, on the disk before it returns; EFileError when the
  // file cannot be written.
  void Add(const std::string& serial);
  // EFileError when the file could not take a serial (it is created when missing).
  void CheckWritable() const;
  // The number after the highest one given, or after `first` when none was given yet
  // ("" when it would not have eight digits).
  std::string Next(const std::string& first) const;

  const std::filesystem::path& File() const { return file_; }
  std::size_t Count() const { return serials_.size(); }

 private:
  std::filesystem::path file_;
  std::vector<std::string> serials_;
};

}  // namespace quern
