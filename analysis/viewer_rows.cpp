// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/viewer_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quern {

void TViewerRows::AddRow(const TMereni& m) { rows_.push_back(MakeRow(m, static_cast<std::int32_t>(rows_.size()))); }

void TViewerRows::AddAvgRow(const RAvg& a) {
  rows_.push_back(MakeAvgRow(a, static_cast<std::int32_t>(rows_.size())));
}

void TViewerRows::AddMereniToTable(const TMereni& m, bool showStatistics) {
  if (!showStatistics) AddRow(m);
  listAll_.push_back(m);
}

void TViewerRows::FillRowsFromAll() {
  rows_.clear();
  for (const TMereni& m : listAll_) AddRow(m);
}

void TViewerRows::FillRowsFromAvg(const std::vector<RAvg>& list) {
  rows_.clear();
  for (const RAvg& a : list) AddAvgRow(a);
}

void TViewerRows::Clear() { rows_.clear(); }

void TViewerRows::ClickColumn(int column) {
  if (column < 0 || column > static_cast<int>(TRowColumn::mHum)) {
    sortColumn_ = -1;
    return;
  }
  if (column == sortColumn_) {
    descending_ = !descending_;
  } else {
    sortColumn_ = column;
    descending_ = true;
  }
  Sort();
}

void TViewerRows::Sort() {
  const auto column = static_cast<TRowColumn>(sortColumn_);
  // The key a column sorts by; columns without one keep their order.
  const auto key = [column](const RRowNode& r, double& v) {
    switch (column) {
      case TRowColumn::pkey: v = r.pkey; return true;
      case TRowColumn::hum: v = r.hum; return true;
      case TRowColumn::datetime: v = r.datetime; return true;
      case TRowColumn::t1: v = r.t1; return true;
      case TRowColumn::t2: v = r.t2; return true;
      case TRowColumn::t3: v = r.t3; return true;
      case TRowColumn::vol: v = r.vol; return true;
      case TRowColumn::volPlus: v = r.volPlus; return true;
      default: return false;
    }
  };
  double probe = 0;
  if (rows_.empty() || !key(rows_.front(), probe)) return;
  // The keys are sorted with their row numbers, which break ties: equal values keep
  // their order, and a value that is not a number sorts as the lowest, so the order stays
  // strict whatever a file holds.
  struct TKey {
    double v;
    std::uint32_t row;
  };
  std::vector<TKey> keys(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    double v = 0;
    key(rows_[i], v);
    keys[i] = {std::isnan(v) ? -std::numeric_limits<double>::infinity() : v, static_cast<std::uint32_t>(i)};
  }
  const bool desc = descending_;
  std::sort(keys.begin(), keys.end(), [desc](const TKey& a, const TKey& b) {
    if (a.v != b.v) return desc ? a.v > b.v : a.v < b.v;
    return a.row < b.row;
  });
  // The rows move into place cycle by cycle, without a second copy of a full memory.
  std::vector<bool> placed(rows_.size(), false);
  for (std::size_t start = 0; start < rows_.size(); ++start) {
    if (placed[start]) continue;
    RRowNode carried = rows_[start];
    std::size_t at = start;
    while (true) {
      placed[at] = true;
      const std::size_t from = keys[at].row;
      if (from == start) {
        rows_[at] = carried;
        break;
      }
      rows_[at] = rows_[from];
      at = from;
    }
  }
}

}  // namespace quern
