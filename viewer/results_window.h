// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/dataset_checks.h"
#include "config/ini_load.h"
#include "viewer/app_context.h"

class QLabel;
class QProgressBar;
class QPlainTextEdit;
class QTreeWidget;

namespace quern::viewer {

class BackgroundTask;

// The "Results" window: one line per dataset check with a passed/failed image. The
// checks run on a worker thread; the suspicious measurements are then handed to the
// viewer (connect `checked` to LogWindow::MarkSuspicious with SuspList()).
class ResultsWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ResultsWindow(const AppContext& ctx, QWidget* parent = nullptr);
  ~ResultsWindow() override;

  // Reads a data file back and runs the checks on its series.
  void CheckFile(const std::filesystem::path& dataFile);
  // Runs the checks on a downloaded series saved as dataFile (WasBreak: the download was
  // interrupted, so no age checks).
  void CheckList(std::vector<TMereni> list, const std::filesystem::path& dataFile, TDeviceType kind,
                 bool wasBreak = false);

  const std::vector<TEvent>& Events() const { return events_; }
  const std::vector<TMereni>& SuspList() const { return susp_; }
  const std::filesystem::path& SavedCopy() const { return savedCopy_; }
  QTreeWidget* ResultList() const { return list_; }
  bool Busy() const;
  void WaitForChecks();
  // "now" for the age checks (tests); unset: the clock.
  void SetNow(TDateTime nowUtc) { now_ = nowUtc; }

 signals:
  // The checks ended; error empty when they ran.
  void checked(const QString& error);

 private:
  void ShowEvents();
  void SetFile(const std::filesystem::path& dataFile);
  TDateTime Now() const;

  AppContext ctx_;
  config::TIniLoad ini_;
  BackgroundTask* task_;
  std::vector<TEvent> events_;
  std::vector<TMereni> susp_;
  std::filesystem::path savedCopy_;
  TDateTime now_ = -1;
  QTreeWidget* list_;
  QLabel *file_, *folder_;
  QPlainTextEdit* log_;
  QProgressBar* progress_;
};

}  // namespace quern::viewer
