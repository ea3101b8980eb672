// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/viewer_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quern {

// A new row goes to the end of the order shown, as it arrived.
void TViewerRows::AddRow(const TMereni& m) {
  if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(store_.size()));
  store_.push_back(MakeRow(m, static_cast<std::int32_t>(store_.size())));
}

void TViewerRows::AddAvgRow(const RAvg& a) {
  if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(store_.size()));
  store_.push_back(MakeAvgRow(a, static_cast<std::int32_t>(store_.size())));
}

void TViewerRows::AddMereniToTable(const TMereni& m, bool showStatistics) {
  if (!showStatistics) AddRow(m);
  listAll_.push_back(m);
}

void TViewerRows::FillRowsFromAll() {
  Clear();
  store_.reserve(listAll_.size());
  for (const TMereni& m : listAll_) AddRow(m);
}

void TViewerRows::FillRowsFromAvg(const std::vector<RAvg>& list) {
  Clear();
  for (const RAvg& a : list) AddAvgRow(a);
}

void TViewerRows::Clear() {
  store_.clear();
  order_.clear();
}

void TViewerRows::SetStore(TRowStore store) {
  if (store.size() != store_.size()) order_.clear();
  store_ = std::move(store);
}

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
  if (store_.empty() || !key(store_[0], probe)) return;
  // The keys are sorted with their places in the order shown, which break ties: equal
  // values keep their order, and a value that is not a number sorts as the lowest, so
  // the order stays strict whatever a file holds. Only the order moves, never a row.
  struct TKey {
    double v;
    std::uint32_t row;
  };
  const TShownRows shown = Rows();
  std::vector<TKey> keys(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    double v = 0;
    key(shown[i], v);
    keys[i] = {std::isnan(v) ? -std::numeric_limits<double>::infinity() : v, static_cast<std::uint32_t>(shown.Key(i))};
  }
  const bool desc = descending_;
  // Stable: ties keep the order they are shown in.
  std::stable_sort(keys.begin(), keys.end(), [desc](const TKey& a, const TKey& b) { return desc ? a.v > b.v : a.v < b.v; });
  order_.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order_[i] = keys[i].row;
}

}  // namespace quern
