// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the commands that run the device thread share: the link and settings of the link
// options and quern.ini, and a run of the thread whose notices are handled on the calling
// thread, ended by SIGINT or SIGTERM.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/link_options.h"
#include "engine/thr.h"

namespace quern::cli {


struct ThreadJob {
  std::unique_ptr<config::TIniLoad> ini;
  TThrSettings settings;
  std::unique_ptr<Tdmd> dmd;
  ChosenLink link;
  bool verbose = false;  // the notices with their state names
};

// Reads quern.ini and makes the link; kExitOk, kExitFailed (unreadable settings) or
// kExitNoAdapter (no link). UsageError for bad link options.
int PrepareThreadJob(const Args& args, const Context& context, ThreadJob& job);

struct ThreadRun {
  // On the thread object before it starts (loop type, entry state, task).
  std::function<void(Thr&)> setup;
  // Every notice, after it was written to stderr; true ends the run.
  std::function<bool(Thr&, const TBar&)> notice;
  // After the thread ended, while its results can still be read.
  std::function<void(Thr&)> after;
  // When SIGINT or SIGTERM stops the run: the signal, while the thread is still where the
  // signal found it.
  std::function<void(Thr&, int)> stopped;
};

// The steps a loop takes for one logger, each done when one of its notices comes: what
// was and was not done when a signal stops it.
class TStepAccount {
 public:
  struct Step {
    std::vector<TDevState> notices;
    std::string done;  // "clock set"
    std::string todo;  // "clock"
  };
  explicit TStepAccount(std::vector<Step> steps) : steps_(std::move(steps)) {}

  void Start() {  // a new logger
    started_ = true;
    done_.assign(steps_.size(), false);
  }
  void End() { started_ = false; }  // the logger is done with
  bool Started() const { return started_; }
  void Notice(TDevState state);
  // "clock set, dates set; not done: firmware check" (the steps after the last one done).
  std::string Text() const;

 private:
  std::vector<Step> steps_;
  std::vector<bool> done_;
  bool started_ = false;
};

// The exit code of a run stopped by `signal` (128 + its number; 0 when none).
int SignalExit(int signal);

// Runs the device thread until it ends, `notice` says so or a signal comes (then
// `interrupted` is set). The notices are told on stderr as short sentences (--verbose:
// with their state names). kExitOk, or kExitNoAdapter when the adapter was missing.
int RunThreadJob(ThreadJob& job, const Context& context, const ThreadRun& run, bool* interrupted = nullptr);

// A date option YYYY-MM-DD as whole days since 1899-12-30; UsageError when malformed.
std::int32_t DateOption(const Args& args, const std::string& name);

}  // namespace quern::cli
