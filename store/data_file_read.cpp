// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of the data module: the last line of a data file, the retention file.
#include <system_error>

#include "model/data_file_line.h"
#include "store/dmd.h"
#include "store/text_lines.h"

namespace quern {

namespace {
bool IsBlank(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}
}  // namespace

TMereni Tdmd::loadLastLine(const std::filesystem::path& file, const TFormatSettings& fs) {
  TMereni m;
  std::error_code ec;
  std::optional<std::string> bytes;
  if (std::filesystem::is_regular_file(file, ec)) bytes = ReadFileBytes(file);
  if (!bytes) {
    m.idx = -1;
    return m;
  }
  const std::vector<std::string_view> lines = SplitLines(*bytes);
  if (lines.empty()) {
    m.idx = -2;
  } else if (IsBlank(lines.back())) {
    m.idx = -3;
  } else {
    ParseDataFileLine(lines.back(), m, false, fs);
  }
  return m;
}

std::size_t Tdmd::LoadWendel() {
  const std::optional<std::string> bytes = ReadFileBytes(GetWendel());
  if (!bytes) return 0;
  std::size_t count = 0;
  for (std::string_view line : SplitLines(*bytes)) {
    if (IsBlank(line) || line.find("FA=") != std::string_view::npos) continue;
    TMereni m;
    ParseDataFileLine(line, m, true);
    AppendToMereni(oAppend, m, kmMereni);
    ++count;
  }
  return count;
}

}  // namespace quern
