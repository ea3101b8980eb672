// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/row_model.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>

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
  static constexpr const char* kHeaders[kRowColumnCount] = {
      QT_TR_NOOP("pkey"), QT_TR_NOOP("datetime"), QT_TR_NOOP("gtm"), QT_TR_NOOP("Hu"),  QT_TR_NOOP("t1"),
      QT_TR_NOOP("t2"),   QT_TR_NOOP("t3"),       QT_TR_NOOP("vol/%"), QT_TR_NOOP("vol+%"), QT_TR_NOOP("mT1"),
      QT_TR_NOOP("mT2"),  QT_TR_NOOP("mT3"),      QT_TR_NOOP("mHum")};
  return tr(kHeaders[section]);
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
