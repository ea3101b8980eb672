// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Archive" window: the loggers of the field archive with their state in colour and
// words; a double click (or "Show series") opens a logger's whole series in the viewer,
// "Compare" the series of the loggers selected (or of a site) over each other.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/app_context.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace quern::archive {
class TArchive;
struct TLogger;
}

namespace quern::viewer {

class CompareWindow;
class LogWindow;

class ArchiveWindow : public QWidget {
  Q_OBJECT
 public:
  // url as ResolveArchiveUrl gives it.
  ArchiveWindow(const AppContext& ctx, std::string url, QWidget* parent = nullptr);
  ~ArchiveWindow() override;

  // Reads the loggers again.
  void Refresh();
  // Opens the series of the logger in this row in the viewer.
  void ShowSeries(int row);
  // Selects the loggers of a site.
  void SelectSite(const QString& site);
  // Opens the series of the selected loggers over each other.
  void Compare();

  QTableWidget* Table() const { return table_; }
  LogWindow* Viewer() const { return viewer_.get(); }
  CompareWindow* Comparison() const { return compare_.get(); }

 private:
  AppContext ctx_;
  std::string url_;
  std::unique_ptr<archive::TArchive> archive_;
  QTableWidget* table_ = nullptr;
  QSpinBox* overdue_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* show_ = nullptr;
  QPushButton* compareButton_ = nullptr;
  QComboBox* site_ = nullptr;
  std::vector<archive::TLogger> loggers_;  // as the table shows them
  std::unique_ptr<LogWindow> viewer_;
  std::unique_ptr<CompareWindow> compare_;
  std::filesystem::path seriesFolder_;
};

// quern --fleet [--archive URL]
int RunFleet(const AppContext& ctx, const std::optional<std::string>& url);

}  // namespace quern::viewer
