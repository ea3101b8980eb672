#include "cli/thread_job.h"

#include <signal.h>

#include <cstdio>
#include <iostream>

#include "engine/download_session.h"
#include "model/datetime.h"
#include "model/dev_state.h"

namespace quern::cli {

int PrepareThreadJob(const Args& args, const Context& context, ThreadJob& job) {
  const LinkChoice choice = ParseLinkChoice(args);
  try {
    job.ini = std::make_unique<config::TIniLoad>(context.ini, context.home);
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
  session.OnBar = [](const TBar& bar) {
    if (bar.typ != tLog) return;
    std::cerr << DevStateName(bar.devState);
    if (!bar.msg.empty()) std::cerr << ": " << bar.msg.view();
    std::cerr << '\n';
  };
  if (run.notice) session.Done = [&](const TBar& bar) { return bar.typ == tLog && run.notice(thr, bar); };
  session.StopRequested = [&] {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM)) return false;
    thr.Terminate();
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (interrupted) *interrupted = true;
    return true;
  };
  const int result = session.Run(0);
  if (run.after && result != kSessionNoAdapter) run.after(thr);
  return result == kSessionNoAdapter ? kExitNoAdapter : kExitOk;
}

int IntOption(const Args& args, const std::string& name, int fallback, int least) {
  const auto text = args.value(name);
  if (!text) return fallback;
  std::size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(*text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text->size() || v < least)
    throw UsageError("--" + name + " takes a whole number of at least " + std::to_string(least));
  return v;
}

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
