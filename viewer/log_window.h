// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cal.h"
#include "analysis/data_file_reader.h"
#include "analysis/file_summary.h"
#include "analysis/viewer_rows.h"
#include "calibration/averages.h"
#include "calibration/calib.h"
#include "calibration/calib_page.h"
#include "config/ini_load.h"
#include "model/format_settings.h"
#include "store/dmd.h"
#include "viewer/app_context.h"

class QComboBox;
class QDateTimeEdit;
class QFileSystemModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeView;

namespace quern::viewer {

class BackgroundTask;
class BrowserPanel;
class CalibrationPage;
class ElidedLabel;
class GraphPage;
class FileListModel;
class LogGraph;
class RowTableModel;

// The "Log view" window: the graph and the table of a data file or of a download, the
// calibration page and, at the bottom, the browser of a folder's data files. Long work
// (reading, scans, conversions, recalibration, rebuilds) runs on a worker thread with a
// progress bar and Cancel; the controls that would change the same data wait meanwhile.
class LogWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit LogWindow(const AppContext& ctx, QWidget* parent = nullptr);
  ~LogWindow() override;

  // Lists the folder (or the file's folder) in the browser and shows the file, or the
  // newest file of the folder. A relative path is taken inside the home folder; a path
  // that does not exist is reported in the window.
  void ShowPath(const std::filesystem::path& folderOrFile);

  // A download hands its measurements over: one call per measurement, then
  // ShowDownload draws them (or their averages with statistics on).
  void ClearVTTable();
  void AddMereniToTable(const TMereni& m);
  void ShowDownload(TDeviceType kind, const std::string& serial);
  // Marks the suspicious measurements of the Results window in the graph (ListSusp).
  void MarkSuspicious(const std::vector<TMereni>& list);

  void SetShowStatistics(bool on);
  bool ShowStatistics() const { return showStatistics_; }
  void SetShowLocalTime(bool on);
  void SetCalibPlus(bool on);
  void SetAutoSaveGraph(bool on) { autoSaveGraph_ = on; }
  void SetDeviceType(TDeviceType kind);
  TDeviceType DeviceType() const { return devType_; }
  // Throws when the folder does not exist ("Folder with data doesnt exist").
  void SetDataFolder(const std::filesystem::path& folder);
  const std::filesystem::path& DataFolder() const { return dataFolder_; }
  // The save folder of the settings (the home folder when it does not exist).
  std::filesystem::path DefaultFolder() const;
  const std::filesystem::path& DataFile() const { return dataFile_; }
  const std::string& Serial() const { return serial_; }
  // Saves the graph; a name shorter than 2 characters gives DataFolder/graph_<Serial>.bmp.
  std::filesystem::path SaveGraphBitmap(const std::string& name);
  // "Save picture": the picture of the graph (title, legend, the series shown) in the
  // format the extension names; throws when it names none or cannot be written.
  std::filesystem::path SavePicture(const std::filesystem::path& path);
  // What "Save picture" offers: DataFolder/graph_<Serial>.png.
  std::filesystem::path DefaultPicturePath() const;

  // Reads the shown file again for the pickers' range ("Show").
  void ShowRange();
  void ShowFileViewer(bool on);
  // "Fix Time" without its question; folder: every file of the browser's folder.
  void ConvertFiles(bool folder);
  // "Calibrate directory": conv_ copies of the folder's files, calibrated.
  void CalibrateDirectory();
  // "Load Command" on a chosen command log.
  void LoadCommand(const std::filesystem::path& commandLog);
  // Applies the selected soil profile and recalculates the vol columns.
  void Calibrate();
  // Opens the time selection dialog for the shown file.
  void SelectTime();

  bool Busy() const;
  void CancelTask();
  // Waits for the running task (tests).
  void WaitForTask();
  // Whether loads calibrate every line ("Calibrate directory" sets it while it runs).
  bool CalibratesLoads() const { return calcPoly_; }

  const TViewerRows& Rows() const { return rows_; }
  const std::vector<TMereni>& ListAll() const { return rows_.ListAll(); }
  const std::vector<RAvg>& ListAvg() const { return listAvg_; }
  const TCal& Cal() const { return cal_; }
  const TCalib& Calib() const { return calib_; }
  const std::vector<std::string>& LastErrors() const { return lastErrors_; }
  LogGraph* Graph() const { return graph_; }
  QTableView* Table() const;
  RowTableModel* RowModel() const { return rowModel_; }
  FileListModel* FileList() const { return fileModel_; }
  QTableView* FileListView() const { return fileView_; }
  CalibrationPage* CalibPage() const { return calibPage_; }
  QTabWidget* Pages() const { return pages_; }
  QDateTimeEdit* FromPicker() const { return from_; }
  QDateTimeEdit* ToPicker() const { return to_; }
  QComboBox* MonthSelector() const { return month_; }
  QPushButton* PrevButton() const { return prev_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* ShowButton() const { return show_; }
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  // A file or a download was drawn into graph and table.
  void dataShown();
  // A task ended (error empty on success).
  void taskEnded(const QString& error, bool cancelled);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildGraphPage();
  void BuildCalibrationPage();
  void BuildBrowser();
  void BindCalendar();
  void SetBusy(bool busy);
  bool StartTask(const QString& title, std::function<void(class TaskControl&)> work,
                 std::function<void(const QString&, bool)> done);
  void BrowseTo(const std::filesystem::path& folder);
  // Lists a folder and shows the file select names (else the newest); shown: that file
  // is on the graph already and its entry is known.
  void ScanFolder(const std::filesystem::path& folder, const std::string& select,
                  std::optional<RFileNode> shown = std::nullopt);
  void LoadFile(const std::filesystem::path& file, TDateTime from, TDateTime to,
                std::function<void(const TLoadResult&)> then = {});
  void FileClicked(int row);
  // "Log view", with the file named when its download ended early.
  QString Title() const;
  void SwitchStatistics(bool on);
  void DrawRows(bool statistics);
  void UpdateCalibColumns();
  void UpdateStatColumns(bool on);
  void UpdateColumns();
  void LoadProfiles();
  void ApplyProfile(TApplyTrigger trigger);
  void ShowStatus(const QString& text, const QString& second = {});
  // Graph and table without data.
  void ShowNothing();
  // Range, month and pickers to the range shown (a file's, or the view's after zoom).
  void SetShownRange(TDateTime from, TDateTime to);
  // The first and last date of the data shown; the month arrows stop at their months.
  void SetDataRange(TDateTime first, TDateTime last);
  void UpdateMonthArrows();
  std::filesystem::path Resolve(const std::filesystem::path& p) const;

  AppContext ctx_;
  config::TIniLoad ini_;
  Tdmd dmd_;
  TCalib calib_;  // the one calibration object; the window owns it
  TCalibPage calibLogic_;
  TCal cal_;
  TViewerRows rows_;
  std::vector<RAvg> listAvg_;
  TFormatSettings format_;
  TDateTime loadedFrom_ = -1, loadedTo_ = -1;  // the range of the file shown
  TDateTime dataFirst_ = 0, dataLast_ = -1;     // the dates of the data (arrows)
  std::filesystem::path dataFolder_, dataFile_, browsedFolder_;
  std::string serial_ = "0";
  TDeviceType devType_ = dUnknown;
  bool showStatistics_ = false, showLocalTime_ = false, calibPlus_ = false;
  bool autoSaveGraph_ = false, calcPoly_ = false, enableViewer_ = true;
  std::vector<std::string> lastErrors_;

  BackgroundTask* task_ = nullptr;
  QTabWidget* pages_ = nullptr;
  LogGraph* graph_ = nullptr;
  CalibrationPage* calibPage_ = nullptr;
  RowTableModel* rowModel_ = nullptr;
  FileListModel* fileModel_ = nullptr;
  QTableView* fileView_ = nullptr;
  BrowserPanel* browser_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QDateTimeEdit *from_ = nullptr, *to_ = nullptr;
  QComboBox* month_ = nullptr;
  GraphPage* graphPage_ = nullptr;
  QPushButton *prev_ = nullptr, *next_ = nullptr, *show_ = nullptr, *cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  ElidedLabel *status1_ = nullptr, *status2_ = nullptr;
  std::vector<QWidget*> dataControls_;  // disabled while a task runs
};

}  // namespace quern::viewer
