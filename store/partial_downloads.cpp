// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/partial_downloads.h"

#include "store/text_file.h"
#include "store/text_lines.h"

namespace quern {

std::set<std::string> PartialFiles(const std::filesystem::path& folder) {
  std::set<std::string> names;
  if (const auto bytes = ReadFileBytes(folder / kPartialListName))
    for (std::string_view line : SplitLines(*bytes))
      if (!line.empty()) names.emplace(line);
  return names;
}

bool IsPartial(const std::filesystem::path& dataFile) {
  return PartialFiles(dataFile.parent_path()).contains(dataFile.filename().string());
}

void MarkPartial(const std::filesystem::path& dataFile) {
  if (IsPartial(dataFile)) return;
  AppendToFile(dataFile.parent_path() / kPartialListName, dataFile.filename().string() + "\r\n");
}

}  // namespace quern
