// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the viewer's table and the measurements behind them, as a model a window
// shows: rows are appended in order, sorted by a column header, and rebuilt from the
// measurements or the averages when the statistics switch changes.
#include <cstdint>
#include <vector>

#include "calibration/averages.h"
#include "calibration/row_node.h"
#include "model/mereni.h"

namespace quern {

// Columns of the table.
enum class TRowColumn : int {
  pkey, datetime, gtm, hum, t1, t2, t3, vol, volPlus, mT1, mT2, mT3, mHum,
};

class TViewerRows {
 public:
  void AddRow(const TMereni& m);
  void AddAvgRow(const RAvg& a);
  // Without statistics a row is added; the measurement goes to ListAll in every case.
  void AddMereniToTable(const TMereni& m, bool showStatistics);

  void FillRowsFromAll();
  void FillRowsFromAvg(const std::vector<RAvg>& list);
  void Clear();  // rows only; ListAll stays

  // A header click: a new column sorts descending, the sort column again reverses;
  // a column outside the table (-1) clears the sort column and leaves the rows.
  void ClickColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool Descending() const { return descending_; }

  const std::vector<RRowNode>& Rows() const { return rows_; }
  std::vector<RRowNode>& MutableRows() { return rows_; }
  const std::vector<TMereni>& ListAll() const { return listAll_; }
  void ClearListAll() { listAll_.clear(); }

 private:
  void Sort();

  std::vector<RRowNode> rows_;
  std::vector<TMereni> listAll_;
  int sortColumn_ = -1;
  bool descending_ = true;
};

}  // namespace quern
