// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli production: the production loop for one freshly built logger, with a
// checklist of the steps' verdicts on stdout.
#include <iostream>
#include <set>

#include <fmt/format.h>

#include "cli/console.h"
#include "cli/thread_job.h"
#include "model/file_kind.h"
#include "store/production_serials.h"

namespace quern::cli {

namespace {

// A checklist line: what a step found, in a sentence.
struct Check {
  std::string sentence;  // empty: the notice is no step
  bool failed = false;
};

std::string After(std::string_view text, char c) {
  const auto at = text.find(c);
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

// "HW=$D1, FW=$25" as "HW D1, FW 25".
std::string Versions(std::string v) {
  for (auto at = v.find("=$"); at != std::string::npos; at = v.find("=$")) v.replace(at, 2, " ");
  return v;
}

Check CheckOf(const TBar& bar, const TNoticeFacts& f, const TThrSettings& s, bool sensorsRead) {
  const std::string text = bar.msg.str();
  const auto failed = [](std::string sentence) { return Check{std::move(sentence), true}; };
  const auto sensor = [&](int n) {
    return failed(fmt::format("temperature sensor {} reads {} °C, outside {:g} .. {:g}", n, text, s.proTMin, s.proTMax));
  };
  switch (bar.devState) {
    case tAdapterOK: return {fmt::format("adapter {} found", f.adapter)};
    case tFirmwareJxaOK: return {fmt::format("adapter firmware current ({})", Versions(f.adapterVersion))};
    case tHead: return {fmt::format("logger {} firmware {}.{}", f.deviceName, f.fw, f.sub)};
    case tCheckKVRFirmware: return {"logger firmware checked"};
    case tSetTimeOK: return {"clock set"};
    case tGetTimeOK: return {fmt::format("logger clock reads {}", text.starts_with("Device time ") ? text.substr(12) : text)};
    case tTestTimeOK: return {"clock runs"};
    case tInfo: return {sensorsRead ? "memory state read" : "sensors read within the limits"};
    case tInfoAD: return {fmt::format("dendrometer reads {}", text)};
    case tSetMeteoOK: return {fmt::format("mode set to {}", text)};
    case tLedOn: return {"LED on"};
    case tLedOff: return {"LED off"};
    case tSeekToDate: return {text};
    case tSetSerialOk: return {fmt::format("serial number {} written", After(text, '='))};
    case tDeleteOk: return {"memory erased"};
    case tTestAfterDeleteOk: return {"logging restarted after the erase"};
    case t1Err: return sensor(1);
    case t2Err: return sensor(2);
    case t3Err: return sensor(3);
    case tSuspectHum: return failed(fmt::format("moisture count {} below {}", text, s.proHMin));
    case tAdapterError: return failed("no adapter found");
    case tFirmwareJXADoesntExists: return failed("no adapter firmware file");
    case tFirmwareJxaError: return failed(text.empty() ? "adapter firmware error" : text);
    case tJxa24Error: return failed("adapter firmware too old: update it with flash-adapter");
    case tKVR96Error: return failed("logger firmware too old to be flashed over the adapter");
    case tSkipKVRFirmware: return failed(text.empty() ? "no logger firmware file" : text);
    case tSetTimeError: return failed("the clock could not be set");
    case tGetTimeError: return failed(fmt::format("the clock cannot be read ({})", text));
    case tTestTimeError: return failed(fmt::format("the clock does not run ({})", text));
    case tSetMeteoError: return failed(fmt::format("the mode could not be set (code {})", text));
    case tSetLedError: return failed("the LED could not be set");
    case tSetSerialError: return failed(fmt::format("the serial number could not be written ({})", text));
    case tDeleteError: return failed(text.empty() ? "the memory could not be erased" : text);
    case tTestAfterDeleteError: return failed(fmt::format("logging did not restart after the erase ({})", text));
    case tFlashZeroError: return failed("the memory ends in a zero record (a flash fault)");
    case tOverFlowError: return failed("the memory overflowed");
    case tError: return failed(text);
    default: return {};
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
  bool sensorsRead = false;
  std::set<std::string> said;  // a step passed again (the adapter, the mode) is told once
  run.notice = [&](Thr& thr, const TBar& bar) {
    if (bar.devState == tHead && !account.Started()) account.Start();
    account.Notice(bar.devState);
    if (bar.devState == tFinal) {
      passed = bar.msg == "PASSED";
      std::cout << (passed ? "passed " : "failed ") << serial;
      if (!passed) std::cout << ": " << bar.msg.view().substr(std::min<std::size_t>(bar.msg.size(), 8));
      std::cout << std::endl;
      return true;
    }
    const Check check = CheckOf(bar, FactsOf(thr), s, sensorsRead);
    sensorsRead = sensorsRead || bar.devState == tInfo;
    if (!check.sentence.empty() && (check.failed || said.insert(check.sentence).second)) {
      if (job.verbose) std::cout << DevStateName(bar.devState) << ": ";
      std::cout << check.sentence << (check.failed ? ": failed" : "") << std::endl;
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
