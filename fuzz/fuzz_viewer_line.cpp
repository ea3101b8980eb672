// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file lines through the viewer's reader, with the program's date layout and with
// day-first and month-first ones: never an error, the process-wide decimal separator
// never changes, and the fields that stay are plain numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/viewer_line.h"
#include "model/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quern::TFormatSettings fs = quern::DefaultFormatSettings();
  switch (data[0] % 3) {
    case 1:
      fs.ShortDateFormat = "dd.mm.yyyy";
      break;
    case 2:
      fs.ShortDateFormat = "mm/dd/yyyy";
      fs.DateSeparator = '/';
      fs.LongTimeFormat = "hh:nn:ss AMPM";
      break;
    default:
      break;
  }
  const char before = quern::DecimalSeparator();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  quern::TMereni m;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    quern::ParseViewerLine(text.substr(start, end - start), fs, m);
    if (std::isnan(m.t1) || std::isnan(m.dateTime)) __builtin_trap();
    start = end + 1;
  }
  if (quern::DecimalSeparator() != before) __builtin_trap();
  return 0;
}
