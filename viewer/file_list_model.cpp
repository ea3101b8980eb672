// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/file_list_model.h"

#include <QGuiApplication>
#include <QPalette>

#include "viewer/quantities.h"

#include <QColor>

namespace quern::viewer {

namespace {
constexpr int kColumns = static_cast<int>(TFileColumn::devId) + 1;
// The column headers in words (quern-cli summary keeps the file list's field names).
constexpr const char* kHeaders[kColumns] = {QT_TRANSLATE_NOOP("FileListModel", "Serial"),
                                            QT_TRANSLATE_NOOP("FileListModel", "Records"),
                                            QT_TRANSLATE_NOOP("FileListModel", "File"),
                                            QT_TRANSLATE_NOOP("FileListModel", "From"),
                                            QT_TRANSLATE_NOOP("FileListModel", "To"),
                                            QT_TRANSLATE_NOOP("FileListModel", "Created"),
                                            QT_TRANSLATE_NOOP("FileListModel", "Logger type")};
}  // namespace

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RFileNode& n = list_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<TFileColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      if (!n.error.empty() && column == TFileColumn::devId) return tr("unreadable");
      if (column == TFileColumn::devId)
        return n.devId < kDeviceTypeCount ? Quantities::DeviceKindName(static_cast<TDeviceType>(n.devId)) : QString();
      if (n.partial && column == TFileColumn::filename)
        return tr("%1 (partial)").arg(QString::fromStdString(n.filename));
      return QString::fromStdString(FileColumnText(n, column));
    case Qt::ToolTipRole:
      if (n.partial && n.error.empty()) return tr("The download of this file ended early: the logger holds more records.");
      return n.error.empty() ? QVariant() : QString::fromStdString(n.error);
    case Qt::ForegroundRole:
      return n.error.empty() ? QVariant() : QColor(Qt::red);
    case Qt::BackgroundRole:
      // The sort column stands out in the theme's own colours.
      return index.column() == sortColumn_ ? QVariant(QGuiApplication::palette().alternateBase()) : QVariant();
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  return tr(kHeaders[section]);
}

void FileListModel::SetList(std::vector<RFileNode> list) {
  beginResetModel();
  list_ = std::move(list);
  endResetModel();
}

void FileListModel::ClickColumn(int column) {
  if (column < 0 || column >= kColumns) return;
  if (column == sortColumn_) ascending_ = !ascending_;
  else {
    sortColumn_ = column;
    ascending_ = true;
  }
  emit layoutAboutToBeChanged();
  SortFileList(list_, static_cast<TFileColumn>(column), ascending_);
  emit layoutChanged();
}

int FileListModel::RowOf(const std::string& filename) const {
  for (std::size_t i = 0; i < list_.size(); ++i)
    if (list_[i].filename == filename) return static_cast<int>(i);
  return -1;
}

}  // namespace quern::viewer
