// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TfMain: the hub of the running program. It owns the settings, the data module and the
// device controller (the device thread and its queues), and turns what the controller
// reports into what the user sees.
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "config/ini_load.h"
#include "engine/firmware_update.h"
#include "engine/thr.h"
#include "link/drive.h"
#include "sim/chosen_link.h"
#include "store/dmd.h"
#include "ui/archive_importer.h"
#include "ui/device_controller.h"
#include "ui/update_worker.h"
#include "viewer/app_context.h"
#include "viewer/archive_window.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace quern::ui {

class FirmwareTab;
class InfoTab;
class LedGrid;
class NbiotTab;
class OptionsTab;
class ToolsTab;
class UtilityTab;

// The USB driver state in words: what was found, not the state's name.
QString UsbStateWords(TFTState state);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(viewer::AppContext ctx, LinkChoice link, QWidget* parent = nullptr);
  ~MainWindow() override;

  // --- what tests and the program entry reach ---
  // Yes/No questions (the window's and the Options tab's); tests answer them.
  std::function<bool(const QString& title, const QString& text)> Ask;
  // Opens the viewer on a data file ("Show data" and the end of a download).
  std::function<void(const std::filesystem::path& file)> ShowData;
  // Opens the validation results of a new data file ("Validate data after read").
  std::function<void(const std::filesystem::path& file)> ShowResults;
  // Opens a folder in the file manager ("Open data folder").
  std::function<void(const std::filesystem::path& folder)> OpenFolder;
  // Every notice of the device thread, after the window acted on it (benchmarks time it).
  std::function<void(const TBar&)> Observe;
  // The data file of the last download, once written.
  const std::filesystem::path& LastDataFile() const { return lastFile_; }
  int Downloads() const { return device_->Downloads(); }
  bool Flashing() const { return device_->Flashing(); }
  bool Reading() const { return device_->Reading(); }
  // True once the window has stopped the thread and saved quern.ini.
  bool ShutDown() const { return shutDown_; }
  Thr* Thread() { return device_->Thread(); }
  DeviceController& Controller() { return *device_; }
  config::TIniLoad& Ini() { return ini_; }
  const TLinkMaker& Links() const { return linkMaker_; }
  Tdmd& Dmd() { return *dmd_; }
  LedGrid* Leds() const;
  InfoTab* Info() const { return info_; }
  OptionsTab* Options() const { return options_; }
  FirmwareTab* Firmware() const { return firmware_; }
  QTabWidget* Tabs() const { return tabs_; }
  QProgressBar* ProgressBar() const { return proBar_; }
  QLabel* Panel(int i) const { return panels_[i]; }
  QLabel* MessageLabel() const;
  // The archive window of View, Archive (null until it was opened).
  viewer::ArchiveWindow* ArchiveView() const { return archiveWindow_.get(); }
  // The imports after downloads (null until the first file).
  ArchiveImporter* Archiver() const { return archiver_.get(); }
  // The View menu, where other windows add their entries.
  QMenu* ViewMenu() const { return viewMenu_; }
  QAction* CancelAction() const { return cancelAction_; }
  QPlainTextEdit* Memo() const;

  // The reaction to one device state (also driven by tests with a stopped thread).
  void ShowState(TDevState state, const QString& text);
  // Flashes a logger from a firmware file as a job of the device thread, after the file
  // checks and the confirmation.
  void FlashLoggerFile(const std::filesystem::path& file);
  // "Flash KVR" of the Options tab: the firmware file of the logger's serial, flashed only
  // when the version rule (with ForceKVRFw) says so; a current logger is told so.
  void CheckFlashLogger();
  void FlashAdapter();
  void CheckForUpdate();
  // "Check USB drivers": the driver state and what to do; for a bad state, after the
  // user agrees, the repair script on a worker thread.
  void CheckUsbDrivers();
  // The orderly stop that closing, Ctrl+Q and the stop signals share.
  void RequestQuit();
  // The same for SIGINT and SIGTERM, where nobody may be there to answer: nothing waits
  // for a person, a failure goes to stderr and the log.
  void QuitOnSignal();

 signals:
  void UpdateFinished();
  // The window has stopped the thread, saved quern.ini and closed.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTabs();
  void BuildStatusBar();
  void BuildActions();
  void ConnectDevice();
  void AfterStart();
  TThrSettings CurrentSettings() const;
  void PushSettings();
  void ShowClocks();
  void ShowStatusText(int panel, const QString& text);
  void ShowProgress(int pos);
  void ShowBeat();
  void EndOfDownload(const DownloadResult& result);
  void UpdateState(WindowState state);
  void TabChanged(int index);
  void ShowDataClicked();
  void CancelClicked();
  void StartJob(const QString& what, std::function<void(Thr&)> job, std::function<void(Thr&)> done);
  // An option shortcut: acts outside text fields only, and says what the next logger gets.
  void OptionShortcut(const std::function<void()>& toggle);
  void ShowNextLogger();
  void SaveSettings();
  void Refuse(const QString& what);
  void BlockReading(const QString& why);
  void UpdateDone(const TUpdateReport& report);
  void ShowServiceMessage(const QString& memo, const QString& label);
  // The file's checks for a logger of hardware `hw` (0: not known); a refused or missing
  // file is said in the window.
  std::optional<TFirmwareFileCheck> UsableFirmwareFile(const std::filesystem::path& file, std::uint8_t hw);
  QString FlashQuestion(const TMereni& logger, const RFirmware& file, const std::filesystem::path& path) const;
  void SayFlashResult(Thr& thr);
  // A file the download saved, into the archive when the setting says so (on the
  // importer's thread).
  void Archive(const TWrittenFile& file);
  std::string ArchiveUrl() const;
  void ShowArchive();

  viewer::AppContext ctx_;
  config::TIniLoad ini_;
  std::unique_ptr<Tdmd> dmd_;
  TLinkMaker linkMaker_;
  DeviceController* device_ = nullptr;
  QString lastAdapterError_;
  QString needsFlash_;  // a logger left in its loader, said until the next one is identified
  bool repairing_ = false;  // the cause shown last, so a retrying thread does not repeat it
  UpdateWorker updater_;

  QTabWidget* tabs_ = nullptr;
  InfoTab* info_ = nullptr;
  OptionsTab* options_ = nullptr;
  ToolsTab* tools_ = nullptr;
  FirmwareTab* firmware_ = nullptr;
  NbiotTab* nbiot_ = nullptr;
  UtilityTab* utility_ = nullptr;
  QWidget* about_ = nullptr;
  QLabel* aboutText_ = nullptr;
  QProgressBar* proBar_ = nullptr;
  QLabel* panels_[6] = {};
  QTimer timAfterStart_;
  QTimer timTime_;
  // Shortcuts that are letters to a text field: they act only outside one.
  std::vector<QAction*> outsideTextActions_;
  QAction* readAgainAction_ = nullptr;
  QAction* cancelAction_ = nullptr;
  QMenu* viewMenu_ = nullptr;

  std::filesystem::path lastFile_;
  int fChipuCnt_ = 0;
  int beatPos_ = 0;
  int prevMeteo_ = -1;
  int shownPercent_ = -1;
  int lastTab_ = 0;
  bool shutDown_ = false;
  bool quitting_ = false;
  bool quitOnSignal_ = false;
  bool readingBlocked_ = false;
  bool flashAfterUpdate_ = false;  // "Flash JXA adapter" waits for the update check
  bool gateUpdateAsked_ = false;  // the firmware gate ran its update check
  bool askedJxaFlash_ = false;  // the flash question of this adapter episode was asked
  std::optional<TDeviceType> lastDeviceType_;
  std::unique_ptr<ArchiveImporter> archiver_;
  std::unique_ptr<viewer::ArchiveWindow> archiveWindow_;
};

}  // namespace quern::ui
