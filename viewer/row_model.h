// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <string>

#include "analysis/viewer_layout.h"
#include "analysis/viewer_rows.h"

namespace quern::viewer {

// The viewer's table over the rows of TViewerRows: virtual, so a full memory of rows
// costs no more to show than ten.
class RowTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int FrameRole = Qt::UserRole + 1;  // a TCellFrame as int

  RowTableModel(TViewerRows& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetDateTimeFormat(std::string format);
  // The kind names the count's column (soil moisture, stem radius).
  void SetDeviceType(TDeviceType kind);
  void SetLocalTime(bool local);
  // A header click (TViewerRows::ClickColumn).
  void ClickColumn(int column);
  // After the rows were changed behind the model.
  void Reset();

 private:
  TViewerRows& rows_;
  std::string dateTimeFormat_ = "yyyy.mm.dd hh:nn";
  bool localTime_ = false;
  TDeviceType kind_ = dUnknown;
};

// Paints the red and fuchsia double frames of the date-time column.
class FrameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quern::viewer
