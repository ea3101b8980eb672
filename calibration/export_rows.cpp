// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/export_rows.h"

#include "model/decimal.h"
#include "model/format_datetime.h"
#include "store/text_file.h"

namespace quern {

std::string FormatRows(const std::vector<RRowNode>& rows, const TRowExportFormat& format) {
  const char sep = DecimalSeparator();
  std::string out;
  out.reserve(rows.size() * 64);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const RRowNode& r = rows[n];
    AppendInt(out, static_cast<std::int64_t>(n));
    out += ';';
    AppendFormatDateTime(out, format.DateTimeFormat, r.datetime);
    for (double t : {r.t1, r.t2, r.t3}) {
      out += ';';
      AppendFloatToStr(out, t, sep);
    }
    out += ';';
    AppendInt(out, r.hum);
    if (format.IsAverage) {
      for (double m : {r.mT1, r.mT2, r.mT3, r.mHum}) {
        out += ';';
        AppendFloatToStr(out, m, sep);
      }
    } else {
      out += ';';
      AppendFloat(out, format.CalibPlus ? r.volPlus : r.vol, 1, sep);
    }
    out += ";0\r\n";
  }
  return out;
}

std::size_t ExportRows(const std::filesystem::path& file, const std::vector<RRowNode>& rows,
                       const TRowExportFormat& format) {
  WriteFileReplace(file, FormatRows(rows, format));
  return rows.size();
}

std::filesystem::path SaveAvgMeasure(const Tdmd& dmd, const std::vector<RRowNode>& rows,
                                     const TRowExportFormat& format) {
  const std::filesystem::path name = dmd.prepFileName("avg");
  ExportRows(name, rows, format);
  return name;
}

}  // namespace quern
