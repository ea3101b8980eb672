// SPDX-License-Identifier: GPL-3.0-or-later
// Date-layout detection and its fallback on the lines of a data file: detection either
// fills a numeric layout, reports nothing, or raises "Cannot find separator".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/date_format.h"
#include "analysis/file_summary.h"
#include "store/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = quern::SplitLines(bytes);
  quern::TFormatSettings fs = quern::DefaultFormatSettings();
  try {
    if (quern::DetectDateFormat(lines, fs)) {
      if (fs.ShortDateFormat.size() < 8 || (fs.DateSeparator != '/' && fs.DateSeparator != '.')) __builtin_trap();
    }
  } catch (const quern::EDateFormatError&) {
  }
  if (!lines.empty()) {
    quern::TFormatSettings guess = quern::DefaultFormatSettings();
    quern::GuessDateFormat(lines[0], guess);
    (void)quern::FindDayPosition(lines[0], lines.back(), '.');
  }
  try {
    const quern::TFileSummary s = quern::SummariseLines(lines, quern::DefaultFormatSettings());
    if (s.node.count < 0) __builtin_trap();
  } catch (const quern::EDateFormatError&) {
  }
  return 0;
}
