// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device side of the main window. It owns one Device at a time (the loops, or a
// flash job), drains its queues in short slices of the user-interface thread, and turns
// what the thread reports into signals per kind of notice and into one window state.
// Which loop runs is decided here from the work asked for, never from the visible tab;
// the thread is never waited for on the user-interface thread.
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/thr.h"
#include "sim/chosen_link.h"
#include "store/dmd.h"
#include "ui/device.h"

namespace quern::ui {

// What the window shows, from the many states of the thread.
enum class WindowState { Waiting, Reading, Cancelling, Done, Partial, Failed, Flashing };

// Which loop the thread runs.
enum class Work { Reading, Live, NbIot, Settings };

// How the last download ended.
struct DownloadResult {
  std::filesystem::path file;  // empty when nothing was saved
  std::int64_t records = 0;    // lines saved
  std::int64_t total = 0;      // records the logger held; 0 when not known
  bool partial = false;        // ended before the logger's end pointer
  bool cancelled = false;      // ended by the user
  std::chrono::seconds took{};
};

class DeviceController : public QObject {
  Q_OBJECT
 public:
  DeviceController(Tdmd& dmd, std::filesystem::path home, TLinkMaker& links, QObject* parent = nullptr);
  ~DeviceController() override;

  // The thread's settings at each start and push.
  std::function<TThrSettings()> Settings;

  // The loops, on the work asked for; retried every 2 s while no link opens.
  void Start();
  // Which loop runs; a download under way ends first.
  void SetWork(Work work);
  Work CurrentWork() const { return work_; }
  void PushSettings();
  // Esc: ends a download and keeps what was committed.
  void Cancel();
  // "Read again": the logger on the adapter is read once more.
  void ReadAgain();
  // Stops the adapter link at once.
  void StopLink();
  // Holds or releases the loop (the NB-IoT tab's command).
  void Hold(bool on);
  void SendCommand(const std::string& command);
  // The next loop pass sets Varnek's mode.
  void SetVarnekMode();
  // Runs `job` on a device thread of its own in place of the loops, then `done` on this
  // thread and the loops again. False when a job runs already or the program closes.
  bool RunJob(const QString& what, std::function<void(Thr&)> job, std::function<void(Thr&)> done);
  // The orderly stop: a download ends its pass (keeping what was read), the thread ends,
  // the last files are announced; then `then`.
  void Shutdown(std::function<void()> then);

  WindowState State() const { return state_; }
  bool Reading() const { return state_ == WindowState::Reading || state_ == WindowState::Cancelling; }
  bool Flashing() const { return state_ == WindowState::Flashing; }
  bool Closing() const { return closing_; }
  bool ShutDown() const { return shutDown_; }
  int Downloads() const { return downloads_; }
  const DownloadResult& LastDownload() const { return last_; }
  // The thread of the loops (null while none runs or a job runs).
  Thr* Loops();
  // The thread of whatever runs.
  Thr* Thread() { return device_ ? &device_->Thread() : nullptr; }

 signals:
  void StateChanged(WindowState state);
  // Every tLog notice of the thread: the state and its text.
  void DeviceState(TDevState state, const QString& text);
  void ProgressChanged(int pos);
  void StatusText(int panel, const QString& text);
  void Heartbeat();
  void RecordReceived(const TMereni& m);
  void FileSaved(const TWrittenFile& file);
  void DownloadStarted();
  // After the receiver wrote what the download read.
  void DownloadEnded(const DownloadResult& result);
  void JobEnded(const QString& what);
  // No link could be opened: why.
  void LinkMissing(const QString& why);
  // Every notice after the window acted on it (benchmarks time it).
  void Observed(const TBar& bar);

 private:
  void Tick();
  void OnBar(const TBar& bar);
  void Notice(TDevState state, const QString& text);
  void EndDownload();
  void ApplyWork();
  void SetState(WindowState state);
  void StopThen(std::function<void()> then);
  void StopStep();
  void Attach();

  Tdmd& dmd_;
  std::filesystem::path home_;
  TLinkMaker& links_;
  std::unique_ptr<Device> device_;
  QTimer drain_;
  Work work_ = Work::Reading;
  WindowState state_ = WindowState::Waiting;
  bool workPending_ = false;  // a work change waits for the end of the download
  bool cancelAsked_ = false;
  bool closing_ = false;
  bool shutDown_ = false;
  bool endScheduled_ = false;
  int downloads_ = 0;
  QString jobName_;
  std::function<void(Thr&)> jobDone_;
  DownloadResult current_;
  DownloadResult last_;
  std::chrono::steady_clock::time_point downloadStart_{};

  enum class StopPhase { None, WaitPass, WaitEnd, DrainRest };
  StopPhase stopPhase_ = StopPhase::None;
  std::chrono::steady_clock::time_point stopDeadline_{};
  std::function<void()> afterStop_;
};

}  // namespace quern::ui
