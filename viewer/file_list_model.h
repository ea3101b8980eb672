// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "analysis/file_summary.h"

namespace quern::viewer {

// The browser's file list: one summary per data file, sorted by a header click.
class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetList(std::vector<RFileNode> list);
  void Clear() { SetList({}); }
  const std::vector<RFileNode>& List() const { return list_; }
  // A header click: a new column sorts ascending, the sort column again reverses.
  void ClickColumn(int column);
  int SortColumn() const { return sortColumn_; }
  bool Ascending() const { return ascending_; }
  // The row of a file name; -1 when not listed.
  int RowOf(const std::string& filename) const;

 private:
  std::vector<RFileNode> list_;
  int sortColumn_ = -1;
  bool ascending_ = true;
};

}  // namespace quern::viewer
