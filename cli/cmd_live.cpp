// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli live: the live measurement loop, one line per reading on stdout.
#include <iostream>

#include "cli/thread_job.h"

namespace quern::cli {

int RunLive(const Args& args, const Context& context) {
  const int interval = static_cast<int>(IntOption(args, "interval", 1, 86400).value_or(10));
  const int count = static_cast<int>(IntOption(args, "count", 1, 1'000'000).value_or(0));
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  job.settings.MirageCount = interval;
  job.settings.MirageTemperature = true;
  int readings = 0;
  int stopSignal = 0;
  ThreadRun run;
  run.stopped = [&](Thr&, int sig) { stopSignal = sig; };
  run.setup = [](Thr& thr) {
    thr.SetLoopType(TLoopType::ltHumLoop);
    thr.SetEntryState(tInit);
  };
  run.notice = [&](Thr&, const TBar& bar) {
    if (bar.devState != tMirage) return false;
    ++readings;
    std::cout << bar.msg.view() << std::endl;
    // Readings that cannot be written end the run (main says why).
    return !std::cout || (count > 0 && readings >= count);
  };
  const int rc = RunThreadJob(job, context, run);
  if (rc != kExitOk) return rc;
  // Stopped before a logger was read: there was nothing to say.
  if (stopSignal == 0 || readings == 0) return kExitOk;
  std::cerr << "live: interrupted after " << readings << " readings (live readings are not stored)\n";
  return SignalExit(stopSignal);
}

}  // namespace quern::cli
