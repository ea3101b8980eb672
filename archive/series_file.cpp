// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/series_file.h"

#include <fstream>

#include <fmt/format.h>

#include "archive/file_import.h"
#include "model/datetime.h"
#include "store/file_error.h"

namespace quern::archive {

std::filesystem::path WriteSeriesDataFile(TArchive& archive, const std::string& serial,
                                          const std::filesystem::path& folder, const TPlaceholders& p) {
  const std::vector<TRecord> series = archive.Series(serial);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / ("data_" + serial + "_archive.csv");
  const std::filesystem::path temp = file.string() + ".part";
  std::string text;
  text.reserve(series.size() * 56);
  auto value = [](const std::optional<double>& v, double missing) { return v.value_or(missing); };
  for (std::size_t i = 0; i < series.size(); ++i) {
    const TRecord& r = series[i];
    const TDateTimeFields f = DecodeDateTime(DateTimeOfUnix(r.time));
    fmt::format_to(std::back_inserter(text), "{};{:04}.{:02}.{:02} {:02}:{:02}:{:02};{};{:.15g};{:.15g};{:.15g};{:.15g};{};{};\r\n",
                   i, f.year, f.month, f.day, f.hour, f.minute, f.second, r.zone, value(r.t1, p.temperature),
                   value(r.t2, p.temperature), value(r.t3, p.temperature), value(r.hum, p.moisture), r.mvs, r.flag);
  }
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw EFileError("cannot write", temp);
  }
  std::filesystem::rename(temp, file);
  return file;
}

}  // namespace quern::archive
