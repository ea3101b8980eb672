// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TDownloadSession: the reading loop run headless. It starts the device thread on a
// link, takes its messages with a TReceiver, and ends after a number of loggers were
// downloaded, or when asked to stop (which ends a running download as Esc does and keeps
// what was read).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/receive.h"
#include "engine/thr.h"

namespace quern {

inline constexpr int kSessionOk = 0;
inline constexpr int kSessionNoAdapter = 3;
inline constexpr int kSessionFailed = 4;

class TDownloadSession {
 public:
  TDownloadSession(Tdmd& dmd, std::filesystem::path home, std::unique_ptr<TVirt> link,
                   const TThrSettings& settings);
  ~TDownloadSession();

  // Every notice and every file written (see TReceiver::OnSaved), on the calling thread
  // of Run.
  std::function<void(const TBar&)> OnBar;
  std::function<void(const TWrittenFile&)> OnSaved;
  // Every record as it arrives (measurements and block markers).
  std::function<void(const TMereni&)> OnMereni;
  // Called between messages; true ends the session (as Esc, then stop).
  std::function<bool()> StopRequested;
  // Ends the session once this returns true (checked after every notice); for the
  // firmware commands.
  std::function<bool(const TBar&)> Done;

  // Runs until `count` loggers were handled (read, or done with when reading is off; 0:
  // until stopped). kSessionOk, kSessionNoAdapter, or kSessionFailed when a download
  // failed or ended before the logger's end pointer (a stop request aside).
  int Run(int count);

  Thr& Thread() { return thr_; }
  // Loggers whose pass ended.
  int Loggers() const { return loggers_; }

 private:
  void OnNotice(const TBar& bar);

  Thr thr_;
  TReceiver rx_;
  int loggers_ = 0;
  bool identified_ = false;  // a logger was identified in the running pass
  bool noAdapter_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  bool done_ = false;
};

}  // namespace quern
