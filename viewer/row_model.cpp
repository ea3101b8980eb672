// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/row_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>

#include "viewer/quantities.h"

namespace quern::viewer {

RowTableModel::RowTableModel(TViewerRows& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}

int RowTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.Rows().size());
}

int RowTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRowColumnCount; }

QVariant RowTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RRowNode row = rows_.Rows()[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<TRowColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(RowCellText(row, column, dateTimeFormat_, localTime_));
    case Qt::TextAlignmentRole:
      return column == TRowColumn::datetime ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (index.column() == rows_.SortColumn()) return QGuiApplication::palette().alternateBase();
      return {};
    case FrameRole:
      return column == TRowColumn::datetime ? static_cast<int>(DateTimeFrame(row.datetime)) : 0;
    default: return {};
  }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || section < 0) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= kRowColumnCount) return {};
  // The count's column is named as the graph's right axis (moisture, stem radius).
  const QString count = Quantities::AxisTitle(Quantities::RightAxis(kind_).value_or(TAxisQuantity::moistureRaw));
  switch (static_cast<TRowColumn>(section)) {
    case TRowColumn::pkey: return tr("Row");
    case TRowColumn::datetime: return tr("Date and time");
    case TRowColumn::gtm: return tr("Time zone (¼ h)");
    case TRowColumn::hum: return count;
    case TRowColumn::t1: return tr("T1 (°C)");
    case TRowColumn::t2: return tr("T2 (°C)");
    case TRowColumn::t3: return tr("T3 (°C)");
    case TRowColumn::vol: return tr("Water (vol. %)");
    case TRowColumn::volPlus: return tr("Water, zero shifted (vol. %)");
    case TRowColumn::mT1: return tr("T1 median (°C)");
    case TRowColumn::mT2: return tr("T2 median (°C)");
    case TRowColumn::mT3: return tr("T3 median (°C)");
    case TRowColumn::mHum: return tr("Median: %1").arg(count);
  }
  return {};
}

void RowTableModel::SetDeviceType(TDeviceType kind) {
  kind_ = kind;
  emit headerDataChanged(Qt::Horizontal, 0, kRowColumnCount - 1);
}

void RowTableModel::SetDateTimeFormat(std::string format) {
  dateTimeFormat_ = std::move(format);
  Reset();
}

void RowTableModel::SetLocalTime(bool local) {
  localTime_ = local;
  emit dataChanged(index(0, 1), index(std::max(0, rowCount() - 1), 1));
}

void RowTableModel::ClickColumn(int column) {
  emit layoutAboutToBeChanged();
  rows_.ClickColumn(column);
  emit layoutChanged();
}

void RowTableModel::Reset() {
  beginResetModel();
  endResetModel();
}

void FrameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  const auto frame = static_cast<TCellFrame>(index.data(RowTableModel::FrameRole).toInt());
  if (frame == TCellFrame::none) return;
  painter->save();
  painter->setPen(QPen(frame == TCellFrame::red ? QColor(Qt::red) : QColor(255, 0, 255), 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  painter->drawRect(option.rect.adjusted(2, 2, -3, -3));
  painter->restore();
}

}  // namespace quern::viewer
