// quern-cli production: the production loop for one freshly built logger, with a
// checklist of the steps' verdicts on stdout.
#include <iostream>

#include <fmt/format.h>

#include "cli/thread_job.h"
#include "model/file_kind.h"
#include "store/production_serials.h"

namespace quern::cli {

namespace {

// The verdict a notice gives in the checklist; empty for notices that are no step.
std::string_view Verdict(TDevState s) {
  switch (s) {
    case tAdapterOK: case tFirmwareJxaOK: case tHead: case tCheckKVRFirmware: case tSetTimeOK: case tInfo:
    case tInfoAD: case tGetTimeOK: case tTestTimeOK: case tSetMeteoOK: case tLedOn: case tLedOff:
    case tSeekToDate: case tSetSerialOk: case tDeleteOk: case tTestAfterDeleteOk:
      return "ok";
    case tAdapterError: case tFirmwareJXADoesntExists: case tFirmwareJxaError: case tJxa24Error: case tKVR96Error:
    case tSkipKVRFirmware: case tSetTimeError: case tGetTimeError: case tTestTimeError: case t1Err: case t2Err:
    case t3Err: case tSuspectHum: case tSetMeteoError: case tSetLedError: case tSetSerialError: case tDeleteError:
    case tTestAfterDeleteError: case tFlashZeroError: case tOverFlowError: case tError:
      return "failed";
    default:
      return {};
  }
}

// Where the numbering goes on after `serial`, in words.
std::string NextText(const TProductionSerials& serials, const std::string& serial) {
  const std::string next = serials.Next(serial);
  if (next.empty()) return "there is no next serial number (99999999 was given)";
  return "the next free one is " + next;
}

}  // namespace

int RunProduction(const Args& args, const Context& context) {
  const std::string serial = args.value("serial").value_or("");
  if (!TProductionSerials::IsSerial(serial)) throw UsageError("--serial takes eight digits");
  TProductionSerials serials(context.home / kProductionSerialsFile);
  if (serials.Used(serial)) {
    std::cerr << "production: serial " << serial << " was given already; " << NextText(serials, serial) << "\n";
    return kExitFailed;
  }
  try {
    serials.CheckWritable();
  } catch (const std::exception& e) {
    std::cerr << "production: " << e.what() << ", so nothing was sent to the logger (the list of serial numbers given must be writable)\n";
    return kExitFailed;
  }
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  // The production settings: from --settings when given, else from quern.ini.
  std::unique_ptr<config::TIniLoad> own;
  if (auto file = args.value("settings")) {
    if (const std::string why = NotARegularFile(*file); !why.empty()) throw UsageError("--settings: " + *file + ": " + why);
    own = std::make_unique<config::TIniLoad>(std::filesystem::absolute(*file), context.home);
  }
  const config::TIniLoad& p = own ? *own : *job.ini;
  TThrSettings& s = job.settings;
  s.proSetupSerial = true;
  s.proSerialNumber = std::stoi(serial);
  s.proDeleteDevice = true;
  s.proDeleteCommand = p.DeleteCommand;
  s.proEraseConfirmed = args.has("erase");
  s.proTMin = p.TMin;
  s.proTMax = p.TMax;
  s.proHMin = p.HMin;
  s.proHMax = p.HMax;
  s.proADLow = p.AdLow;
  s.proADHigh = p.AdHigh;
  s.proAD255 = p.Ad255;
  s.SetupAD = p.SetupAD;
  s.ReadFromDate = false;

  bool passed = false;
  bool reserved = false;  // the serial number is recorded as given
  int stopSignal = 0;
  // The steps that change the logger, for the account of a run a signal stops.
  TStepAccount account({{{tSetTimeOK}, "clock set", "clock"},
                        {{tSetMeteoOK}, "mode set", "mode"},
                        {{tSetSerialOk}, "serial number written", "serial number"},
                        {{tDeleteOk}, "memory erased", "erase"},
                        {{tTestAfterDeleteOk}, "logging restart checked", "logging restart check"}});
  ThreadRun run;
  run.stopped = [&](Thr&, int sig) { stopSignal = sig; };
  run.setup = [&](Thr& thr) {
    thr.SetLoopType(TLoopType::ltProduction);
    thr.SetEntryState(tInit);
    thr.ReserveSerial = [&](const std::string& number) -> std::string {
      try {
        serials.Add(number);
        reserved = true;
        return {};
      } catch (const std::exception& e) {
        return e.what();
      }
    };
  };
  run.notice = [&](Thr&, const TBar& bar) {
    if (bar.devState == tHead && !account.Started()) account.Start();
    account.Notice(bar.devState);
    if (bar.devState == tFinal) {
      passed = bar.msg == "PASSED";
      std::cout << (passed ? "passed " : "failed ") << serial;
      if (!passed) std::cout << ": " << bar.msg.view().substr(std::min<std::size_t>(bar.msg.size(), 8));
      std::cout << std::endl;
      return true;
    }
    const std::string_view verdict = Verdict(bar.devState);
    if (!verdict.empty()) {
      std::cout << verdict << ' ' << DevStateName(bar.devState);
      if (!bar.msg.empty()) std::cout << ' ' << bar.msg.view();
      std::cout << std::endl;
    }
    return false;
  };
  const int rc = RunThreadJob(job, context, run);
  const bool interrupted = stopSignal != 0 && !passed && rc == kExitOk;
  if (interrupted)
    std::cout << "failed " << serial << ": interrupted: "
              << (account.Started() ? account.Text() : "no logger came, nothing was sent") << std::endl;
  // A number that may have reached a logger is used, whatever the verdict.
  if (reserved) {
    std::cout << "saved " << serials.File().string() << ' ' << serials.Count() << " lines" << std::endl;
    const std::string next = serials.Next(serial);
    if (next.empty()) std::cerr << "production: " << NextText(serials, serial) << "\n";
    else std::cout << "next " << next << std::endl;
  }
  if (rc != kExitOk) return rc;
  if (interrupted) return SignalExit(stopSignal);
  return passed ? kExitOk : kExitFailed;
}

}  // namespace quern::cli
