// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli nbiot: the NB-IoT set-up loop, one result line per logger.
#include <iostream>

#include "cli/thread_job.h"
#include "model/format_datetime.h"

namespace quern::cli {

int RunNbIot(const Args& args, const Context& context) {
  const std::int32_t from = DateOption(args, "from");
  const std::int32_t into = DateOption(args, "into");
  if (from > into) throw UsageError("--from must not be after --into");
  if (!NbIotDateFits(from) || !NbIotDateFits(into))
    throw UsageError("the logger holds dates from 2001-01-01 to 2099-12-31 only (two-digit years)");
  const int count = static_cast<int>(IntOption(args, "count", 1, 1'000'000).value_or(0));
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  job.settings.DateFrom = from;
  job.settings.DateInto = into;
  job.settings.BeatIntoLO = args.has("register");

  int loggers = 0;
  bool failed = false;
  std::string serial;  // the logger being prepared
  int stopSignal = 0;
  std::vector<TStepAccount::Step> steps = {{{tSetTimeOK}, "clock set", "clock"},
                                           {{tSet97StartStopOK}, "start and stop dates set", "start and stop dates"},
                                           {{tCheckKVRFirmware, tFlashKvrOK, tSkipKVRFirmware}, "firmware checked",
                                            "firmware check"}};
  if (job.settings.BeatIntoLO) steps.push_back({{tIntroToLoOK}, "registered", "registration"});
  TStepAccount account(std::move(steps));
  ThreadRun run;
  run.stopped = [&](Thr&, int sig) { stopSignal = sig; };
  run.setup = [](Thr& thr) {
    thr.SetLoopType(TLoopType::ltBurnLoop);
    thr.SetEntryState(tStart);
  };
  run.notice = [&](Thr& thr, const TBar& bar) {
    account.Notice(bar.devState);
    switch (bar.devState) {
      case tSerial:
        serial = thr.Info().serial.str();
        account.Start();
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
    account.End();
    return count > 0 && ++loggers >= count;
  };
  const int rc = RunThreadJob(job, context, run);
  if (rc != kExitOk) return rc;
  // Stopped while waiting for a logger: nothing was left half done.
  if (stopSignal != 0 && account.Started()) {
    std::cout << serial << " interrupted: " << account.Text() << std::endl;
    return SignalExit(stopSignal);
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace quern::cli
