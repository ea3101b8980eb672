// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One measurement as the archive keeps it: a logger's time (UTC) and the values a data
// line carries; a placeholder value is missing, never a number.
#include <cstdint>
#include <optional>

namespace quern::archive {

struct TRecord {
  std::int64_t time = 0;            // UTC seconds since 1970
  std::int32_t zone = 0;            // the logger's clock zone, quarter hours
  std::optional<double> t1, t2, t3; // degrees Celsius
  std::optional<double> hum;        // raw moisture count, dendrometer value
  std::int32_t mvs = 0;             // status
  std::int32_t flag = 0;            // error flag of the line
  std::int64_t file = 0;            // the file the record was first read from

  // The same measurement: the values, zone, status and flag agree (the file may differ).
  bool SameValues(const TRecord& o) const {
    return zone == o.zone && t1 == o.t1 && t2 == o.t2 && t3 == o.t3 && hum == o.hum && mvs == o.mvs && flag == o.flag;
  }
};

}  // namespace quern::archive
