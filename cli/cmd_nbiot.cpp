// quern-cli nbiot: the NB-IoT set-up loop, one result line per logger.
#include <iostream>

#include "cli/thread_job.h"
#include "model/format_datetime.h"

namespace quern::cli {

int RunNbIot(const Args& args, const Context& context) {
  const std::int32_t from = DateOption(args, "from");
  const std::int32_t into = DateOption(args, "into");
  if (from > into) throw UsageError("--from must not be after --into");
  const int count = static_cast<int>(IntOption(args, "count", 1, 1'000'000).value_or(0));
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  job.settings.DateFrom = from;
  job.settings.DateInto = into;
  job.settings.BeatIntoLO = args.has("register");

  int loggers = 0;
  bool failed = false;
  std::string serial;  // the logger being prepared
  ThreadRun run;
  run.setup = [](Thr& thr) {
    thr.SetLoopType(TLoopType::ltBurnLoop);
    thr.SetEntryState(tStart);
  };
  run.notice = [&](Thr& thr, const TBar& bar) {
    switch (bar.devState) {
      case tSerial:
        serial = thr.Info().serial.str();
        return false;
      case tFinal:
        std::cout << serial << " prepared " << FormatDateTime("yyyy-mm-dd", from) << ' '
                  << FormatDateTime("yyyy-mm-dd", into) << (job.settings.BeatIntoLO ? " registered" : "") << std::endl;
        break;
      case tNoBelgium:
        std::cout << serial << " not an NB-IoT logger" << std::endl;
        failed = true;
        break;
      case tError:
        if (serial.empty()) return false;
        std::cout << serial << " failed: " << bar.msg.view() << std::endl;
        failed = true;
        break;
      default:
        return false;
    }
    serial.clear();
    return count > 0 && ++loggers >= count;
  };
  const int rc = RunThreadJob(job, context, run);
  if (rc != kExitOk) return rc;
  return failed ? kExitFailed : kExitOk;
}

}  // namespace quern::cli
