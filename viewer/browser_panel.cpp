// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/browser_panel.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "viewer/file_list_model.h"

namespace quern::viewer {

BrowserPanel::BrowserPanel(QWidget* parent) : QWidget(parent) {
  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  dirView = new QTreeView(this);
  dirView->setModel(dirModel_);
  for (int c = 1; c < dirModel_->columnCount(); ++c) dirView->hideColumn(c);
  dirView->setHeaderHidden(true);
  fileModel = new FileListModel(this);
  fileView = new QTableView(this);
  fileView->setObjectName(QStringLiteral("fileList"));
  fileView->setModel(fileModel);
  fileView->verticalHeader()->setVisible(false);
  // Rows as high as the font needs (the selection takes the palette's colours).
  fileView->verticalHeader()->setDefaultSectionSize(fileView->fontMetrics().height() + 6);
  fileView->setSelectionBehavior(QAbstractItemView::SelectRows);
  fileView->setSelectionMode(QAbstractItemView::SingleSelection);
  fileView->horizontalHeader()->setSortIndicatorShown(true);
  fileView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  fileView->horizontalHeader()->setStretchLastSection(true);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(dirView);
  split->addWidget(fileView);
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  connect(dirView, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    emit folderClicked(dirModel_->filePath(index).toStdString());
  });
  connect(fileView, &QTableView::clicked, this, [this](const QModelIndex& index) { emit fileClicked(index.row()); });
  connect(fileView->horizontalHeader(), &QHeaderView::sectionClicked, this, &BrowserPanel::sortClicked);
}

void BrowserPanel::BrowseTo(const std::filesystem::path& folder) {
  const QString parent = QString::fromStdString((folder.has_parent_path() ? folder.parent_path() : folder).string());
  if (dirModel_->rootPath() != parent) {
    dirModel_->setRootPath(parent);
    dirView->setRootIndex(dirModel_->index(parent));
  }
  dirView->setCurrentIndex(dirModel_->index(QString::fromStdString(folder.string())));
}

void BrowserPanel::ShowSort() {
  fileView->horizontalHeader()->setSortIndicator(fileModel->SortColumn(),
                                                 fileModel->Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace quern::viewer
