// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/thread_job.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/console.h"
#include "cli/settings.h"
#include "engine/download_session.h"
#include "model/datetime.h"
#include "model/dev_state.h"

namespace quern::cli {

int PrepareThreadJob(const Args& args, const Context& context, ThreadJob& job) {
  const LinkChoice choice = ParseLinkChoice(args);
  job.verbose = args.has("verbose");
  try {
    job.ini = ReadSettings(context, args.command);
    job.settings = ThreadSettings(*job.ini, context.home);
    // The command log is written into the save folder.
    std::filesystem::path folder = job.settings.SaveFolder;
    if (folder.is_relative()) folder = context.home / folder;
    std::filesystem::create_directories(folder);
    job.settings.SaveFolder = folder.string();
    job.dmd = MakeDataModule(*job.ini, context.home, job.settings.SaveFolder);
  } catch (const std::exception& e) {
    std::cerr << args.command << ": " << e.what() << "\n";
    return kExitFailed;
  }
  job.link = MakeChosenLink(choice, *job.ini, context.home);
  if (!job.link.link) {
    std::cerr << args.command << ": " << job.link.error << "\n";
    return kExitNoAdapter;
  }
  return kExitOk;
}

int RunThreadJob(ThreadJob& job, const Context& context, const ThreadRun& run, bool* interrupted) {
  const bool verbose = job.verbose;
  // SIGINT and SIGTERM are taken between messages, never by a handler; the device thread
  // started below inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  TDownloadSession session(*job.dmd, context.home, std::move(job.link.link), job.settings);
  Thr& thr = session.Thread();
  if (run.setup) run.setup(thr);
  TConsole console(verbose, false);
  session.OnBar = [&](const TBar& bar) {
    // The readings and the list of settings done are the commands' own output; the
    // announcement of the adapter firmware check is no error (its result follows).
    if (bar.typ != tLog || bar.devState == tMirage || bar.devState == tAllSet) return;
    if (bar.devState == tBigMessage &&
        (bar.msg == "Kontroluju firmware JXA !" || bar.msg == "Checking JXA firmware !"))
      return;
    console.Notice(bar, FactsOf(thr));
  };
  if (run.notice) session.Done = [&](const TBar& bar) { return bar.typ == tLog && run.notice(thr, bar); };
  session.StopRequested = [&] {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM)) return false;
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (run.stopped) run.stopped(thr, sig);
    thr.Terminate();
    if (interrupted) *interrupted = true;
    return true;
  };
  const int result = session.Run(0);
  if (result == kSessionNoAdapter) {
    std::cerr << NoAdapterText(thr.Nip()) << "\n";
    return kExitNoAdapter;
  }
  if (run.after) run.after(thr);
  return kExitOk;
}

void TStepAccount::Notice(TDevState state) {
  if (!started_) return;
  for (std::size_t i = 0; i < steps_.size(); ++i)
    if (std::find(steps_[i].notices.begin(), steps_[i].notices.end(), state) != steps_[i].notices.end()) done_[i] = true;
}

std::string TStepAccount::Text() const {
  std::string done, todo;
  std::size_t after = 0;  // the steps from here on were not reached
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (!started_ || !done_[i]) continue;
    done += (done.empty() ? "" : ", ") + steps_[i].done;
    after = i + 1;
  }
  for (std::size_t i = after; i < steps_.size(); ++i) todo += (todo.empty() ? "" : ", ") + steps_[i].todo;
  std::string text = done.empty() ? "nothing done" : done;
  if (!todo.empty()) text += "; not done: " + todo;
  return text;
}

int SignalExit(int signal) { return signal == 0 ? kExitOk : kExitSignal + signal; }

std::int32_t DateOption(const Args& args, const std::string& name) {
  const auto text = args.value(name);
  if (!text) throw UsageError("--" + name + " YYYY-MM-DD is needed");
  int y = 0, m = 0, d = 0;
  char rest = 0;
  TDateTime date = 0;
  if (std::sscanf(text->c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3 || !TryEncodeDate(y, m, d, date))
    throw UsageError("--" + name + " takes a date YYYY-MM-DD");
  return static_cast<std::int32_t>(date);
}

}  // namespace quern::cli
