// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the viewer's table and the measurements behind them, as a model a window
// shows: rows are appended in order, sorted by a column header, and rebuilt from the
// measurements or the averages when the statistics switch changes.
#include <cstdint>
#include <iterator>
#include <vector>

#include "calibration/averages.h"
#include "calibration/row_node.h"
#include "calibration/row_store.h"
#include "model/mereni.h"

namespace quern {

// Columns of the table.
enum class TRowColumn : int {
  pkey, datetime, gtm, hum, t1, t2, t3, vol, volPlus, mT1, mT2, mT3, mHum,
};

// The rows in the order shown (sorted or as added), read by value.
class TShownRows {
 public:
  TShownRows(const TRowStore& store, const std::vector<std::uint32_t>& order) : store_(store), order_(order) {}
  std::size_t size() const { return store_.size(); }
  bool empty() const { return store_.empty(); }
  // The store's place of shown row i.
  std::size_t Key(std::size_t i) const { return order_.empty() ? i : order_[i]; }
  RRowNode operator[](std::size_t i) const { return store_[Key(i)]; }

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = RRowNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = RRowNode;
    iterator(const TShownRows& rows, std::size_t i) : rows_(&rows), i_(i) {}
    RRowNode operator*() const { return (*rows_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const TShownRows* rows_;
    std::size_t i_;
  };
  iterator begin() const { return {*this, 0}; }
  iterator end() const { return {*this, size()}; }

 private:
  const TRowStore& store_;
  const std::vector<std::uint32_t>& order_;
};

class TViewerRows {
 public:
  void AddRow(const TMereni& m);
  void AddAvgRow(const RAvg& a);
  // Without statistics a row is added; the measurement goes to ListAll in every case.
  void AddMereniToTable(const TMereni& m, bool showStatistics);
  void Reserve(std::size_t n) { store_.reserve(n); }

  void FillRowsFromAll();
  void FillRowsFromAvg(const std::vector<RAvg>& list);
  void Clear();  // rows only; ListAll stays

  // A header click: a new column sorts descending, the sort column again reverses;
  // a column outside the table (-1) clears the sort column and leaves the rows.
  void ClickColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }

  TShownRows Rows() const { return {store_, order_}; }
  // The rows by key (the order they were added in), for a recalculation.
  const TRowStore& Store() const { return store_; }
  void SetStore(TRowStore store);
  const std::vector<TMereni>& ListAll() const { return listAll_; }
  void ClearListAll() { listAll_.clear(); }

 private:
  void Sort();

  TRowStore store_;
  std::vector<std::uint32_t> order_;  // keys in the order shown; empty: as added
  std::vector<TMereni> listAll_;
  int sortColumn_ = -1;
  bool descending_ = true;
};

}  // namespace quern
