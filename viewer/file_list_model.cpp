#include "viewer/file_list_model.h"

#include <QColor>

namespace quern::viewer {

namespace {
constexpr int kColumns = static_cast<int>(TFileColumn::devId) + 1;
constexpr const char* kHeaders[kColumns] = {"serial", "count", "filename", "dataFrom", "dataInto", "created", "devId"};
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
      if (!n.error.empty() && column == TFileColumn::devId) return QStringLiteral("unreadable");
      return QString::fromStdString(FileColumnText(n, column));
    case Qt::ToolTipRole:
      return n.error.empty() ? QVariant() : QString::fromStdString(n.error);
    case Qt::ForegroundRole:
      return n.error.empty() ? QVariant() : QColor(Qt::red);
    case Qt::BackgroundRole:
      return index.column() == sortColumn_ ? QVariant(QColor(247, 247, 247)) : QVariant();
    default: return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  return QString::fromLatin1(kHeaders[section]);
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
