#include "analysis/viewer_rows.h"

#include <algorithm>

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
  std::stable_sort(rows_.begin(), rows_.end(), [&](const RRowNode& a, const RRowNode& b) {
    double va = 0, vb = 0;
    key(a, va);
    key(b, vb);
    return descending_ ? va > vb : va < vb;
  });
}

}  // namespace quern
