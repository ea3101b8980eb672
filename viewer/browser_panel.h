// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>
#include <filesystem>

class QFileSystemModel;
class QTableView;
class QTreeView;

namespace quern::viewer {

class FileListModel;

// The bottom panel of the viewer: the folder tree and the list of a folder's data files.
// It says what the user picked; the viewer window reads the folders and files.
class BrowserPanel : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserPanel(QWidget* parent = nullptr);

  // The tree shows the folder among its siblings, selected.
  void BrowseTo(const std::filesystem::path& folder);
  // Shows the sort of the list in its header.
  void ShowSort();

  FileListModel* fileModel;
  QTableView* fileView;
  QTreeView* dirView;

 signals:
  void folderClicked(const std::filesystem::path& folder);
  void fileClicked(int row);
  void sortClicked(int column);

 private:
  QFileSystemModel* dirModel_;
};

}  // namespace quern::viewer
