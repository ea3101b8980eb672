// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli setup: the settings loop for each logger laid on the adapter (mode, LED,
// clock; no download), and the list of settings done for each.
#include <algorithm>
#include <cctype>
#include <iostream>

#include "cli/thread_job.h"
#include "model/mode_text.h"

namespace quern::cli {

namespace {

// The mode code of a mode name ("Basic", "off basic"), without regard to case.
int ModeCode(const std::string& name) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  for (int code = 0; code < 256; ++code) {
    const std::string text = ModeText(static_cast<std::uint8_t>(code));
    if (text != "Unknown" && lower(text) == lower(name)) return code;
  }
  throw UsageError("unknown mode: " + name + " (Hourly, Basic, Meteo, Smart, Intensive, Experiment, Varnek, or Off and one of the first six)");
}

}  // namespace

int RunSetup(const Args& args, const Context& context) {
  const int count = static_cast<int>(IntOption(args, "count", 1, 1'000'000).value_or(0));
  int mode = -1;
  if (auto m = args.value("mode")) mode = ModeCode(*m);
  std::optional<bool> led;
  if (auto l = args.value("led")) {
    if (*l != "on" && *l != "off") throw UsageError("--led takes on or off");
    led = *l == "on";
  }
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  TThrSettings& s = job.settings;
  if (mode == 0x28) {
    s.SetVarnekMode = true;
  } else if (mode >= 0) {
    s.ChangeMode = true;
    s.MeteoIndex = mode;
  }
  if (led) s.LedDiodeOff = !*led;
  if (args.has("no-clock")) s.proSetTime = false;

  int loggers = 0;
  bool failed = false;
  int stopSignal = 0;
  std::string serial;  // the logger being set up
  TStepAccount account({{{tSetMeteoOK, tSetMeteoAlreadySet}, "mode set", "mode"},
                        {{tSetLedOK}, "LED set", "LED"},
                        {{tSetTimeOK, tTestTimeOK}, "clock set", "clock"}});
  ThreadRun run;
  run.stopped = [&](Thr&, int sig) { stopSignal = sig; };
  run.setup = [](Thr& thr) {
    thr.SetLoopType(TLoopType::ltOption);
    thr.SetEntryState(tStart);
  };
  run.notice = [&](Thr& thr, const TBar& bar) {
    account.Notice(bar.devState);
    if (bar.devState == tSerial) {
      serial = thr.Info().serial.str();
      account.Start();
    }
    if (bar.devState != tAllSet && bar.devState != tError) return false;
    account.End();
    if (bar.devState == tError) {
      std::cout << serial << ": failed: " << bar.msg.view() << std::endl;
      failed = true;
    } else if (bar.msg.empty()) {
      std::cout << serial << ": nothing to set" << std::endl;
    } else {
      std::string_view list = bar.msg.view();
      while (!list.empty()) {
        const auto end = list.find("\r\n");
        std::cout << serial << ": " << list.substr(0, end) << '\n';
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 2);
      }
      std::cout.flush();
    }
    if (count > 0 && ++loggers >= count) return true;
    // Wait for a logger with another serial number.
    thr.SetDevState(tWaitForChangeSerial);
    return false;
  };
  const int rc = RunThreadJob(job, context, run);
  if (rc != kExitOk) return rc;
  // Stopped while waiting for a logger: nothing was left half done.
  if (stopSignal != 0 && account.Started()) {
    std::cout << serial << ": interrupted: " << account.Text() << std::endl;
    return SignalExit(stopSignal);
  }
  return failed ? kExitFailed : kExitOk;
}

}  // namespace quern::cli
