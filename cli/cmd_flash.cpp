// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli flash-logger and flash-adapter: the firmware jobs run on the device thread
// over the link of the link options.
#include <chrono>
#include <iostream>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/thread_job.h"
#include "model/dev_state.h"

namespace quern::cli {

namespace {

using namespace std::chrono_literals;
// How long flash-logger waits for a logger on the platform.
constexpr auto kLoggerWait = 60s;
// A job ended by SIGINT or SIGTERM.
constexpr int kExitInterrupted = 130;

// Runs the job on the device thread, then reads its result; a job ended by a signal
// that did not succeed exits 130.
int RunJob(ThreadJob& job, const Context& context, const std::function<void(Thr&)>& task,
           const std::function<int(Thr&)>& result) {
  int code = kExitOk;
  bool stopped = false;
  ThreadRun run;
  run.setup = [&](Thr& thr) { thr.SetTask([&thr, &task] { task(thr); }); };
  run.after = [&](Thr& thr) { code = result(thr); };
  if (RunThreadJob(job, context, run, &stopped) == kExitNoAdapter) return kExitNoAdapter;
  return stopped && code != kExitOk ? kExitInterrupted : code;
}

}  // namespace

int RunFlashLogger(const Args& args, const Context& context) {
  if (args.positional.size() != 1) throw UsageError("expected one logger firmware file");
  const std::filesystem::path file = std::filesystem::absolute(args.positional[0]);
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  return RunJob(
      job, context, [&](Thr& thr) { thr.FlashLogger(file, kLoggerWait); },
      [&](Thr& thr) {
        const TMereni info = thr.Info();
        switch (thr.KvrFirmwareState()) {
          case fwFlashedOK:
            std::cout << fmt::format("flashed {} {}.{} -> {}.{}", info.serial.view(), info.fw_bef, info.sub_bef,
                                     info.fw, info.sub)
                      << std::endl;
            return kExitOk;
          case fwFileNotExists:
            std::cerr << "flash-logger: " << file.string() << " does not exist\n";
            return kExitFailed;
          case fwNone:
            std::cerr << "flash-logger: no logger on the adapter\n";
            return kExitFailed;
          case fwJxaBug:
            std::cerr << "flash-logger: the adapter failed during the transfer; flash the adapter\n";
            return kExitFailed;
          default:
            // A logger that was found had its transfer begun: it now waits in its loader.
            std::cerr << "flash-logger: flashing failed"
                      << (thr.KvrLeftInLoader() ? "; the logger is left in its loader and must be flashed again" : "")
                      << "\n";
            return kExitFailed;
        }
      });
}

int RunFlashAdapter(const Args& args, const Context& context) {
  if (!args.positional.empty()) throw UsageError("flash-adapter takes no file: it uses the adapter firmware file of the settings");
  const bool force = args.has("force");
  ThreadJob job;
  if (const int rc = PrepareThreadJob(args, context, job); rc != kExitOk) return rc;
  return RunJob(
      job, context, [&](Thr& thr) { thr.FlashAdapter(force); },
      [&](Thr& thr) {
        const std::string adapter = fmt::format("{} {}", thr.CisloAdapteru(), thr.AdapterVersion());
        switch (thr.JxaFirmwareState()) {
          case fwFlashedOK:
            std::cout << "flashed adapter " << adapter << std::endl;
            return kExitOk;
          case fwActual:
            std::cout << "adapter " << adapter << " current" << std::endl;
            return kExitOk;
          case fwFileNotExists:
            std::cerr << "flash-adapter: no adapter firmware file\n";
            return kExitFailed;
          default:
            std::cerr << "flash-adapter: flashing failed\n";
            return kExitFailed;
        }
      });
}

}  // namespace quern::cli
