// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/row_node.h"
#include "store/dmd.h"

namespace quern {

// How table rows are exported.
struct TRowExportFormat {
  bool IsAverage = false;  // average lines (with medians) instead of measurement lines
  bool CalibPlus = false;  // measurement lines carry volPlus instead of vol
  std::string DateTimeFormat = "yyyy.mm.dd hh:nn";
};

// One text line per row, in row order, ";" between fields, numbers with the
// process-wide decimal separator:
//   average:     n;datetime;t1;t2;t3;hum;mT1;mT2;mT3;mHum;0
//   measurement: n;datetime;t1;t2;t3;hum;vol (or volPlus, "%1.1f");0
std::string FormatRows(const std::vector<RRowNode>& rows, const TRowExportFormat& format);

// Writes the lines to file (CR LF), replacing an existing file. Returns the line count.
std::size_t ExportRows(const std::filesystem::path& file, const std::vector<RRowNode>& rows,
                       const TRowExportFormat& format);

// Writes the rows to a new "avg" file named by the data module's naming rule; returns
// its path. EFileNameTaken when the file mask gives no free name.
std::filesystem::path SaveAvgMeasure(const Tdmd& dmd, const std::vector<RRowNode>& rows,
                                     const TRowExportFormat& format);

}  // namespace quern
