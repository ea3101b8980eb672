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
  ThreadRun run;
  run.setup = [](Thr& thr) {
    thr.SetLoopType(TLoopType::ltHumLoop);
    thr.SetEntryState(tInit);
  };
  run.notice = [&](Thr&, const TBar& bar) {
    if (bar.devState != tMirage) return false;
    std::cout << bar.msg.view() << std::endl;
    return count > 0 && ++readings >= count;
  };
  return RunThreadJob(job, context, run);
}

}  // namespace quern::cli
