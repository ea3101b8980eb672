// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/device_controller.h"

namespace quern::ui {

namespace {

using namespace std::chrono_literals;

// How long an orderly stop lets a running download end its pass before the thread is
// told to end.
constexpr auto kPassGrace = 30s;
// The longest slice of the user-interface thread that one drain takes, and how often.
constexpr auto kDrainSlice = 8ms;
constexpr int kDrainEveryMs = 15;
constexpr int kLinkRetryMs = 2000;
// A download announces its end address; the logger's memory records are 8 bytes each.
constexpr int kRecordBytes = 8;

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

DeviceController::DeviceController(Tdmd& dmd, std::filesystem::path home, TLinkMaker& links, QObject* parent)
    : QObject(parent), dmd_(dmd), home_(std::move(home)), links_(links) {
  drain_.setInterval(kDrainEveryMs);
  connect(&drain_, &QTimer::timeout, this, &DeviceController::Tick);
}

// The Device's destructor ends and joins the thread: reached only at exit.
DeviceController::~DeviceController() = default;

Thr* DeviceController::Loops() { return device_ && !device_->IsTask() ? &device_->Thread() : nullptr; }

void DeviceController::Start() {
  if (closing_ || device_) return;
  ChosenLink link = links_.Make();
  if (!link.link) {
    emit LinkMissing(Q(link.error));
    QTimer::singleShot(kLinkRetryMs, this, &DeviceController::Start);
    return;
  }
  device_ = std::make_unique<Device>(dmd_, home_, std::move(link.link), Settings ? Settings() : TThrSettings{});
  Attach();
  ApplyWork();
  device_->Start();
  drain_.start();
}

void DeviceController::Attach() {
  TReceiver& rx = device_->Receiver();
  rx.OnBar = [this](const TBar& bar) { OnBar(bar); };
  rx.OnMereni = [this](const TMereni& m) { emit RecordReceived(m); };
  rx.OnSaved = [this](const TWrittenFile& f) {
    if (f.kind == "data") {
      current_.file = f.path;
      current_.records = static_cast<std::int64_t>(f.records);
      current_.partial = current_.partial || f.partial;
    }
    emit FileSaved(f);
  };
}

void DeviceController::SetWork(Work work) {
  work_ = work;
  if (Reading()) workPending_ = true;  // the loop changes once the download has ended
  else ApplyWork();
}

void DeviceController::ApplyWork() {
  workPending_ = false;
  Thr* thr = Loops();
  if (!thr) return;
  thr->SetStop(false);  // a hold of the NB-IoT loop never outlives it
  switch (work_) {
    case Work::NbIot:
      thr->SetStop(true);
      thr->SetLoopType(TLoopType::ltBurnLoop);
      thr->RestartLoop();
      thr->SetDevState(tInit);
      break;
    case Work::Settings:
      thr->SetLoopType(TLoopType::ltOption);
      thr->SetDevState(tTerminated);
      break;
    case Work::Live:
      thr->SetLoopType(TLoopType::ltHumLoop);
      thr->SetDevState(tTerminated);
      break;
    case Work::Reading: thr->ResumeReading(); break;
  }
}

void DeviceController::PushSettings() {
  if (Thr* thr = Loops(); thr && Settings) thr->SetSettings(Settings());
}

void DeviceController::Cancel() {
  Thr* thr = Loops();
  if (!thr) return;
  thr->RestartLoop();
  if (state_ == WindowState::Reading) {
    cancelAsked_ = true;
    SetState(WindowState::Cancelling);
  }
}

void DeviceController::ReadAgain() {
  if (!device_) {
    Start();
    return;
  }
  if (Thr* thr = Loops()) {
    thr->ClearOldSerial();
    thr->SetDevState(tHead);
  }
}

void DeviceController::StopLink() {
  if (Thr* thr = Loops()) thr->SetTerminateNip(true);
}

void DeviceController::Hold(bool on) {
  if (Thr* thr = Loops()) thr->SetStop(on);
}

void DeviceController::SendCommand(const std::string& command) {
  if (Thr* thr = Loops(); thr && !Reading()) thr->CommandAndWait(command);
}

void DeviceController::SetVarnekMode() {
  Thr* thr = Loops();
  if (!thr || !Settings) return;
  TThrSettings s = Settings();
  s.SetVarnekMode = true;
  thr->SetSettings(s);
  thr->RestartLoop();
}

bool DeviceController::RunJob(const QString& what, std::function<void(Thr&)> job, std::function<void(Thr&)> done) {
  if (closing_ || Flashing() || Reading()) return false;
  jobName_ = what;
  SetState(WindowState::Flashing);
  StopThen([this, job = std::move(job), done = std::move(done)]() mutable {
    ChosenLink link = links_.Make();
    if (!link.link) {
      SetState(WindowState::Waiting);
      emit LinkMissing(Q(link.error));
      Start();
      return;
    }
    device_ = std::make_unique<Device>(dmd_, home_, std::move(link.link), Settings ? Settings() : TThrSettings{}, std::move(job));
    Attach();
    jobDone_ = std::move(done);
    device_->Start();
    drain_.start();
  });
  return true;
}

void DeviceController::Shutdown(std::function<void()> then) {
  closing_ = true;
  StopThen([this, then = std::move(then)] {
    shutDown_ = true;
    if (then) then();
  });
}

void DeviceController::StopThen(std::function<void()> then) {
  afterStop_ = std::move(then);
  if (!device_) {
    auto f = std::move(afterStop_);
    if (f) f();
    return;
  }
  Thr& thr = device_->Thread();
  thr.SetStop(false);
  if (Reading() && !device_->IsTask()) {
    // As Esc: the pass ends and keeps what was committed.
    thr.RestartLoop();
    stopPhase_ = StopPhase::WaitPass;
    stopDeadline_ = std::chrono::steady_clock::now() + kPassGrace;
  } else {
    thr.Terminate();
    stopPhase_ = StopPhase::WaitEnd;
  }
  drain_.start();
}

void DeviceController::StopStep() {
  Thr& thr = device_->Thread();
  switch (stopPhase_) {
    case StopPhase::WaitPass: {
      const TDevState s = thr.DevState();
      if (s == tWaitForChangeSerial || s == tHead || std::chrono::steady_clock::now() > stopDeadline_) {
        thr.Terminate();
        stopPhase_ = StopPhase::WaitEnd;
      }
      return;
    }
    case StopPhase::WaitEnd:
      if (thr.Finished()) stopPhase_ = StopPhase::DrainRest;
      return;
    case StopPhase::DrainRest:
      // The thread has ended: what it left in the queues is taken a slice at a time.
      if (device_->Drain(kDrainSlice) > 0) return;
      break;
    case StopPhase::None: return;
  }
  thr.Join();  // ended already: returns at once
  device_->Receiver().Finish();
  if (endScheduled_ || Reading()) EndDownload();
  if (auto done = std::move(jobDone_)) done(thr);
  device_.reset();
  stopPhase_ = StopPhase::None;
  if (auto f = std::move(afterStop_)) f();
}

void DeviceController::Tick() {
  if (!device_) {
    if (stopPhase_ == StopPhase::None) drain_.stop();
    return;
  }
  if (stopPhase_ != StopPhase::DrainRest) device_->Drain(kDrainSlice);
  if (endScheduled_) EndDownload();
  if (stopPhase_ != StopPhase::None) {
    StopStep();
    return;
  }
  if (device_->Thread().Finished()) {
    // A job that ended, or loops that ended on an error: the rest is drained, then a job
    // gives the loops back.
    const bool job = device_->IsTask();
    stopPhase_ = StopPhase::DrainRest;
    afterStop_ = [this, job] {
      if (job) {
        SetState(WindowState::Waiting);
        emit JobEnded(jobName_);
        Start();
      } else {
        SetState(WindowState::Failed);
      }
    };
  }
}

void DeviceController::OnBar(const TBar& bar) {
  switch (bar.typ) {
    case tProBar:
      if (Reading() && bar.pos < -1 && current_.total == 0) current_.total = -bar.pos / kRecordBytes;
      emit ProgressChanged(bar.pos);
      break;
    case tStatBar: emit StatusText(bar.pos, Q(bar.msg.view())); break;
    case tBeat: emit Heartbeat(); break;
    case tLog: Notice(bar.devState, Q(bar.msg.view())); break;
  }
  emit Observed(bar);
}

void DeviceController::Notice(TDevState state, const QString& text) {
  Thr* thr = Thread();
  switch (state) {
    case tStartReadData:
      current_ = {};
      cancelAsked_ = false;
      downloadStart_ = std::chrono::steady_clock::now();
      break;
    case tReadOK:
      // Sent once the download stopped: whether it reached the logger's end pointer.
      if (thr && !thr->LastDownloadComplete()) current_.partial = true;
      break;
    default: break;
  }
  emit DeviceState(state, text);
  switch (state) {
    case tStartReadData:
      SetState(WindowState::Reading);
      emit DownloadStarted();
      break;
    case tFinal:
      // The receiver saves what is left after this notice: the end is taken after the drain.
      if (Reading()) endScheduled_ = true;
      break;
    case tError:
      if (Reading()) {
        current_.partial = true;
        endScheduled_ = true;
      } else {
        SetState(WindowState::Failed);
      }
      break;
    default: break;
  }
}

void DeviceController::EndDownload() {
  endScheduled_ = false;
  if (!Reading()) return;
  current_.cancelled = cancelAsked_;
  current_.took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - downloadStart_);
  last_ = current_;
  ++downloads_;
  SetState(last_.partial ? WindowState::Partial : WindowState::Done);
  emit DownloadEnded(last_);
  if (workPending_) ApplyWork();
}

void DeviceController::SetState(WindowState state) {
  if (state_ == state) return;
  state_ = state;
  emit StateChanged(state);
}

}  // namespace quern::ui
