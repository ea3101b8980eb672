// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "calibration/row_node.h"

namespace quern {

// The rows of the viewer's table, held compactly: a full memory of measurement rows
// must not cost more than the file it comes from. A row's key is its place in the store;
// the volumes and the medians take room only once a row has other values than the
// defaults of a measurement row (-1 / -2 and 0), which only calibrated tables and
// average rows do. Every value reads back exactly as it was stored.
class TRowStore {
 public:
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  void reserve(std::size_t n) { rows_.reserve(n); }
  void clear();
  // Appends a row as the one with key size(); the row's own pkey is not kept.
  void push_back(const RRowNode& r);
  RRowNode operator[](std::size_t i) const;
  TDateTime DateTime(std::size_t i) const { return rows_[i].datetime; }
  void SetVolumes(std::size_t i, double vol, double volPlus);

 private:
  struct TRow {
    TDateTime datetime;
    double t1, t2, t3;
    std::int32_t hum, gtm;
    TDeviceType kind;
  };
  using TVolumes = std::array<double, 2>;
  using TMedians = std::array<double, 4>;
  static constexpr TVolumes kNoVolumes = {-1.0, -2.0};
  static constexpr TMedians kNoMedians = {0, 0, 0, 0};

  std::vector<TRow> rows_;
  std::vector<TVolumes> volumes_;  // empty: every row has kNoVolumes
  std::vector<TMedians> medians_;  // empty: every row has kNoMedians
};

}  // namespace quern
