// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/thr.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <typeinfo>

#include <fmt/format.h>

#include "engine/memory_download.h"
#include "link/packet_text.h"
#include "model/format_datetime.h"

namespace quern {

namespace {

// Failed attempts in a row after which CommandUntilDone gives up: a logger taken off the
// platform never answers, and the loop must be able to end its pass.
constexpr int kUntilDoneAttempts = 25;
constexpr auto kQuickGap = std::chrono::milliseconds(20);
constexpr auto kQuickLimit = std::chrono::milliseconds(26);
// Between two attempts of a quick command: an empty platform answers at once, and the
// wait for a logger must not spin.
constexpr auto kQuickRetry = std::chrono::milliseconds(3);
constexpr auto kPauseSlice = std::chrono::milliseconds(10);

std::string ClassName(const std::exception& e) {
  int status = 0;
  const char* mangled = typeid(e).name();
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

bool StartsWithPoll(std::string_view cmd) {
  return !cmd.empty() && (cmd.front() == 'Q' || cmd.front() == '#');
}

std::string Spaced(std::string_view cmd) {
  std::string out;
  for (char c : cmd) {
    if (c == ' ') out += "!SPACE";
    else out += c;
  }
  return out;
}

}  // namespace

Thr::Thr(Tdmd& dmd, std::filesystem::path home) : dmd_(dmd), home_(std::move(home)) {}

Thr::~Thr() {
  Terminate();
  Join();
}

void Thr::SetLink(std::unique_ptr<TVirt> link) { fNip = std::move(link); }

void Thr::SetComPort(int comPort, const TLinkSettings& settings) {
  settings_.ComPort = comPort;
  fNip = MakeLink(comPort, settings);
}

void Thr::Start() {
  if (thread_.joinable()) {
    SetDevState(tStart);
    return;
  }
  AdoptSettings();
  thread_ = std::thread([this] { Execute(); });
}

void Thr::Terminate() {
  terminated_.store(true);
  if (fNip) fNip->Terminated.store(true);
  {
    std::lock_guard lock(stopMutex_);
  }
  stopEvent_.notify_all();
  queues_.Wake();
}

void Thr::Join() {
  if (thread_.joinable()) thread_.join();
}

void Thr::SetDevState(TDevState state) {
  fDevState.store(state);
  if (state == tTerminated && fNip) fNip->Terminated.store(true);
}

void Thr::RestartLoop() {
  fRestartLoop.store(true);
  if (fNip) fNip->Terminated.store(true);
  fDevState.store(tEndThread);
}

void Thr::SetStop(bool on) {
  {
    std::lock_guard lock(stopMutex_);
    fStop.store(on);
  }
  stopEvent_.notify_all();
}

void Thr::SetTerminateNip(bool on) {
  if (fNip) fNip->Terminated.store(on);
}

void Thr::SetSettings(const TThrSettings& settings) {
  std::lock_guard lock(settingsMutex_);
  pendingSettings_ = std::make_unique<TThrSettings>(settings);
}

void Thr::AdoptSettings() {
  std::lock_guard lock(settingsMutex_);
  if (pendingSettings_) {
    settings_ = *pendingSettings_;
    pendingSettings_.reset();
  }
}

void Thr::CommandAndWait(const std::string& cmd) {
  {
    std::lock_guard lock(settingsMutex_);
    extCommand_ = cmd;
  }
  fDevState.store(tNBCommand);
}

void Thr::SetEntryState(TDevState state) {
  entryState_.store(state);
  hasEntryState_.store(true);
}

TDevState Thr::TakeEntryState(TDevState fallback) {
  return hasEntryState_.exchange(false) ? entryState_.load() : fallback;
}

std::string Thr::WhatWasSet() const {
  std::lock_guard lock(infoMutex_);
  return whatSetCopy_;
}

std::string Thr::P97StartStop() const {
  std::lock_guard lock(infoMutex_);
  return p97Copy_;
}

TMereni Thr::Info() const {
  std::lock_guard lock(infoMutex_);
  return infoCopy_;
}

std::string Thr::CisloAdapteru() const {
  std::lock_guard lock(infoMutex_);
  return adapterCopy_;
}

std::string Thr::AdapterVersion() const {
  std::lock_guard lock(infoMutex_);
  return adapterVersionCopy_;
}

void Thr::PublishInfo() {
  std::lock_guard lock(infoMutex_);
  infoCopy_ = state_.fInfo;
  adapterCopy_ = state_.fCisloAdapteru;
  adapterVersionCopy_ = state_.fAdapterVersion;
}

// --- Execute -------------------------------------------------------------------------

void Thr::Execute() {
  while (true) {
    fRestartLoop.store(false);
    const bool once = static_cast<bool>(task_);
    try {
      if (once) {
        const std::function<void()> task = std::move(task_);
        task_ = nullptr;
        task();
      } else switch (fLoopType.load()) {
        case TLoopType::ltLoop:
          MLoop();
          break;
        case TLoopType::ltHumLoop:
          MMirage();
          break;
        case TLoopType::ltProduction:
          ProductionLoop();
          fNip->Terminated.store(false);
          fLoopType.store(TLoopType::ltProduction);
          break;
        case TLoopType::ltBurnLoop:
          NbIotLoop();
          break;
        case TLoopType::ltOption:
          OptionLoop();
          break;
        default:
          // No loop: idle until told otherwise.
          Pause(std::chrono::milliseconds(50));
          break;
      }
    } catch (const std::exception& e) {
      const std::string text = fmt::format("class \"{}\" message: \"{}\"", ClassName(e), e.what());
      // What was committed so far reaches a data file before the thread ends.
      if (downloading_) {
        downloading_ = false;
        try {
          FlushRecords();
          if (dmd_.TsDataCount() > 0) {
            state_.DataFile = dmd_.SaveToCSV();
            LogMessage(fmt::format("Data saved into {}", state_.DataFile.string()));
          }
        } catch (const std::exception&) {
          // The exception below is the one to report.
        }
      }
      try {
        LogException(text);
      } catch (const std::exception&) {
      }
      Report(tBigMessage, text);
      Report(tError, text);
      break;
    }
    const TLoopType lt = fLoopType.load();
    if (once || lt == TLoopType::ltFin || lt == TLoopType::ltProduction || terminated_.load()) break;
  }
  PublishInfo();
  finished_.store(true);
}

void Thr::LogException(std::string_view text) {
  std::ofstream out(home_ / "Exceptions.txt", std::ios::binary | std::ios::app);
  out << DateTimeToStr(Now()) << ' ' << text << "\r\n";
}

void Thr::RaiseError(std::string_view text) {
  if (OnError) OnError(std::string(text));
}

// --- Posting -------------------------------------------------------------------------

bool Thr::Posting() const { return !fNip || !fNip->Terminated.load(); }

bool Thr::Waiting() const { return terminated_.load(); }

void Thr::Report(TDevState state, std::string_view text) {
  fLogState = state;
  fMessage = std::string(text);
  PublishInfo();
  if (!Posting()) return;
  if (dedupe_) {
    // A step tried again reports the same problem once.
    const std::pair<TDevState, std::string> notice{state, std::string(text)};
    if (std::find(stepNotices_.begin(), stepNotices_.end(), notice) != stepNotices_.end()) return;
    stepNotices_.push_back(notice);
  }
  TBar bar;
  bar.typ = tLog;
  bar.devState = state;
  bar.msg = text;
  queues_.PostBar(bar, [this] { return Waiting(); });
}

void Thr::LogMessage(std::string_view text) { Report(fDevState.load(), text); }

void Thr::StatusText(std::int32_t panel, std::string_view text) {
  if (!Posting()) return;
  TBar bar;
  bar.typ = tStatBar;
  bar.pos = panel;
  bar.msg = text;
  queues_.TryPostBar(bar);
}

void Thr::Beat() {
  if (!Posting()) return;
  TBar bar;
  bar.typ = tBeat;
  queues_.TryPostBar(bar);
}

void Thr::Progress(std::int32_t pos) {
  if (!Posting()) return;
  TBar bar;
  bar.typ = tProBar;
  bar.pos = pos;
  queues_.TryPostBar(bar);
}

void Thr::PostMereni(const TMereni& m) {
  queues_.PostMereni(m, [this] { return Waiting(); });
}

void Thr::FlushRecords() {
  queues_.WaitHandled([this] { return Waiting(); });
}

bool Thr::Pause(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!terminated_.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPauseSlice, end - now));
  }
  return false;
}

void Thr::WaitWhileHeld() {
  std::unique_lock lock(stopMutex_);
  stopEvent_.wait(lock, [this] { return !fStop.load() || terminated_.load(); });
}

// --- Command primitives --------------------------------------------------------------

bool Thr::LoggerCommand(std::string_view cmd, std::string& reply) {
  fNip->OnEndByte = nullptr;
  const rTux state = fNip->pigCommand(LoggerCommandPacket(cmd), reply);
  if (!StartsWithPoll(cmd)) {
    dmd_.PridejCommand(Spaced(cmd), sCommand);
    dmd_.PridejCommand(reply, sReply);
    fWasRepeat = false;
  } else {
    if (fWasRepeat) dmd_.EditLine(std::string(cmd) + reply);
    else dmd_.PridejCommand(std::string(cmd) + reply, sCommand);
    fWasRepeat = true;
  }
  return state == rTux::xFinal;
}

rTux Thr::LoggerCommandState(std::string_view cmd, std::string& reply) {
  fNip->OnEndByte = nullptr;
  rTux state = fNip->pigCommand(LoggerCommandPacket(cmd), reply);
  dmd_.PridejCommand(cmd, sCommand);
  dmd_.PridejCommand(reply, sReply);
  fWasRepeat = false;
  if (state == rTux::xFinal) {
    const auto at = reply.find('@');
    const std::string_view body =
        at == std::string::npos ? std::string_view(reply) : std::string_view(reply).substr(at + 1);
    if (body.size() >= 2 && !(body[1] == '.' || body[1] == '=' || body[1] == 'T' || body[0] == 'D'))
      state = rTux::xErrorRespond;
  }
  return state;
}

bool Thr::CommandUntilDone(std::string_view cmd, std::string& reply) {
  if (!terminated_.load()) fNip->Terminated.store(false);
  int failed = 0;
  while (true) {
    bool ok = false;
    const bool present = fNip->AdapterPresent();
    if (present) ok = LoggerCommand(cmd, reply);
    Beat();
    if (ok) return true;
    if (!present || fNip->Terminated.load() || terminated_.load() || fDevState.load() == tTerminated)
      return false;
    if (++failed >= kUntilDoneAttempts) return false;
  }
}

bool Thr::CommandQuick(std::string_view cmd, std::string& reply) {
  fNip->Terminated.store(false);
  const auto start = std::chrono::steady_clock::now();
  if (start - fLast < kQuickGap) return false;
  bool ok = false;
  while (true) {
    const bool present = fNip->AdapterPresent();
    if (present) ok = LoggerCommand(cmd, reply);
    Beat();
    if (ok || !present || fNip->Terminated.load() || terminated_.load() ||
        fDevState.load() == tTerminated || std::chrono::steady_clock::now() - start >= kQuickLimit)
      break;
    std::this_thread::sleep_for(kQuickRetry);
  }
  fLast = std::chrono::steady_clock::now();
  return ok;
}

// --- Adapter -------------------------------------------------------------------------

int Thr::StartAdapter() {
  state_.fCisloAdapteru.clear();
  try {
    if (fNip->HubCount() < 1) {
      RaiseError("Adapter not found");
      return -1;
    }
    fNip->CloseCommunication();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fNip->StartCommunication()) {
      RaiseError("Cannot start communication");
      Report(tJxa24Error, "Cannot start JXA");
      return -2;
    }
  } catch (const std::exception&) {
    return -3;
  }
  state_.fCisloAdapteru = fNip->CisloAdapteru();
  state_.fInfo.ctx.edit().Adapter = state_.fCisloAdapteru;
  std::uint8_t hw = 0, fw = 0;
  const bool versions = fNip->ReadHwFw(hw, fw);
  state_.fAdapterHw = hw;
  state_.fAdapterFW = fw;
  state_.fAdapterVersion = fmt::format("HW=${:02X}, FW=${:02X}", hw, fw);
  PublishInfo();
  return versions ? 1 : 0;
}

int Thr::StopAdapter() { return fNip->CloseCommunication() ? 1 : 0; }

}  // namespace quern
