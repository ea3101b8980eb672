// quern-cli flash-logger and flash-adapter: the firmware jobs run on the device thread
// over the link of the link options.
#include <signal.h>

#include <chrono>
#include <iostream>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/link_options.h"
#include "engine/download_session.h"
#include "model/dev_state.h"

namespace quern::cli {

namespace {

using namespace std::chrono_literals;
// How long flash-logger waits for a logger on the platform.
constexpr auto kLoggerWait = 60s;
// A job ended by SIGINT or SIGTERM.
constexpr int kExitInterrupted = 130;

struct Job {
  std::unique_ptr<config::TIniLoad> ini;
  TThrSettings settings;
  std::unique_ptr<Tdmd> dmd;
  ChosenLink link;
};

// The link and the settings; exit code 3 when there is no adapter link.
int Prepare(const Args& args, const Context& context, Job& job) {
  const LinkChoice choice = ParseLinkChoice(args);
  try {
    job.ini = std::make_unique<config::TIniLoad>(context.ini, context.home);
    job.settings = ThreadSettings(*job.ini, context.home);
    job.dmd = MakeDataModule(*job.ini, context.home, job.settings.SaveFolder);
  } catch (const std::exception& e) {
    std::cerr << args.command << ": " << e.what() << "\n";
    return kExitFailed;
  }
  job.link = MakeChosenLink(choice, *job.ini, context.home);
  if (!job.link.link) {
    std::cerr << args.command << ": " << job.link.error << "\n";
    return 3;
  }
  return kExitOk;
}

// Runs the job on the device thread; SIGINT and SIGTERM end it at once (exit 130).
int RunJob(Job& job, const Context& context, const std::function<void(Thr&)>& task,
           const std::function<int(Thr&)>& result) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  TDownloadSession session(*job.dmd, context.home, std::move(job.link.link), job.settings);
  Thr& thr = session.Thread();
  thr.SetTask([&] { task(thr); });
  session.OnBar = [](const TBar& bar) {
    if (bar.typ != tLog) return;
    std::cerr << DevStateName(bar.devState);
    if (!bar.msg.empty()) std::cerr << ": " << bar.msg.view();
    std::cerr << '\n';
  };
  bool stopped = false;
  session.StopRequested = [&] {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM)) return false;
    thr.Terminate();
    int sig = 0;
    sigwait(&stopSignals, &sig);
    stopped = true;
    return true;
  };
  if (session.Run(0) == kSessionNoAdapter) {
    std::cerr << NoAdapterText(thr.Nip()) << "\n";
    return 3;
  }
  const int code = result(thr);
  return stopped && code != kExitOk ? kExitInterrupted : code;
}

}  // namespace

int RunFlashLogger(const Args& args, const Context& context) {
  if (args.positional.size() != 1) throw UsageError("expected one logger firmware file");
  const std::filesystem::path file = std::filesystem::absolute(args.positional[0]);
  Job job;
  if (const int rc = Prepare(args, context, job); rc != kExitOk) return rc;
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
                      << (info.serial.view().empty() ? "" : "; the logger is left in its loader and must be flashed again")
                      << "\n";
            return kExitFailed;
        }
      });
}

int RunFlashAdapter(const Args& args, const Context& context) {
  if (!args.positional.empty()) throw UsageError("flash-adapter takes no file: it uses the adapter firmware file of the settings");
  const bool force = args.has("force");
  Job job;
  if (const int rc = Prepare(args, context, job); rc != kExitOk) return rc;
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
