// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/production_serials.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/text_file.h"
#include "store/text_lines.h"

namespace quern {

TProductionSerials::TProductionSerials(std::filesystem::path file) : file_(std::move(file)) {
  const std::string text = ReadFileBytes(file_).value_or("");
  for (const std::string_view line : SplitLines(text)) {
    const std::string serial(line);
    if (IsSerial(serial)) serials_.push_back(serial);
  }
}

bool TProductionSerials::IsSerial(const std::string& serial) {
  return serial.size() == 8 && std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool TProductionSerials::Used(const std::string& serial) const {
  return std::find(serials_.begin(), serials_.end(), serial) != serials_.end();
}

void TProductionSerials::Add(const std::string& serial) {
  AppendToFile(file_, serial + "\r\n", true);
  serials_.push_back(serial);
}

void TProductionSerials::CheckWritable() const { AppendToFile(file_, {}); }

std::string TProductionSerials::Next(const std::string& first) const {
  unsigned long long next = IsSerial(first) ? std::stoull(first) : 0;
  for (const std::string& s : serials_) next = std::max(next, std::stoull(s) + 1);
  return next > 99999999 ? std::string() : fmt::format("{:08d}", next);
}

}  // namespace quern
