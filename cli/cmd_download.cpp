// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli download: the reading loop headless, with the options of quern.ini.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/console.h"
#include "cli/settings.h"
#include "cli/link_options.h"
#include "archive/db.h"
#include "archive/download_archiver.h"
#include "engine/download_session.h"
#include "model/datetime.h"
#include "model/format_datetime.h"
#include "sim/scenario.h"
#include "store/dmd.h"

namespace quern::cli {

int RunDownload(const Args& args, const Context& context) {
  LinkChoice choice;
  std::unique_ptr<config::TIniLoad> ini;
  TThrSettings settings;
  std::unique_ptr<Tdmd> dmd;
  int count = 0;
  try {
    choice = ParseLinkChoice(args);
    count = static_cast<int>(IntOption(args, "count", 0, 1'000'000).value_or(0));
    // A simulation ends when each of its loggers was read; with none it waits as for a
    // real adapter, until stopped.
    if (choice.simulate && !args.has("count"))
      count = static_cast<int>(sim::FindScenario(choice.scenario)->loggers.size());
    ini = ReadSettings(context, "download");
    settings = ThreadSettings(*ini, context.home);
    const int starts = args.has("bookmark") + args.has("all") + args.has("from");
    if (starts > 1) throw UsageError("--bookmark, --all and --from exclude each other");
    if (args.has("bookmark")) {
      settings.ReadFromBookMark = true;
      settings.ReadFromDate = false;
    } else if (args.has("all")) {
      settings.ReadFromBookMark = false;
      settings.ReadFromDate = false;
    } else if (auto from = args.value("from")) {
      int y = 0, m = 0, d = 0;
      TDateTime date = 0;
      if (std::sscanf(from->c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || !TryEncodeDate(y, m, d, date))
        throw UsageError("--from takes a date YYYY-MM-DD");
      settings.ReadFromDate = true;
      settings.ReadFromBookMark = false;
      settings.ReadDate = date;
    }
    // --out is taken from the current folder, SAVEFOLDER from the home folder.
    std::filesystem::path folder = settings.SaveFolder;
    if (auto out = args.value("out")) folder = std::filesystem::absolute(*out);
    else if (folder.is_relative()) folder = context.home / folder;
    settings.SaveFolder = folder.string();
    dmd = MakeDataModule(*ini, context.home, settings.SaveFolder);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
      std::cerr << "download: cannot create the save folder " << folder.string() << ": "
                << (ec ? ec.message() : "not a folder") << "\n";
      return kExitDownloadFailed;
    }
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "download: " << e.what() << "\n";
    return kExitFailed;
  }

  // SIGINT and SIGTERM are taken as a stop request between messages (never by a handler),
  // so the threads started below inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto link = MakeChosenLink(choice, *ini, context.home);
  if (!link.link) {
    std::cerr << "download: " << link.error << "\n";
    return kExitNoAdapter;
  }
  TDownloadSession session(*dmd, context.home, std::move(link.link), settings);
  TConsole console(args.has("verbose"), isatty(STDERR_FILENO) != 0);
  Thr& thr = session.Thread();
  auto wireBase = std::chrono::nanoseconds(0);
  auto tookBase = std::chrono::steady_clock::now();
  // Bytes the adapter's chip lost during a download (its blocks were read again).
  const auto overruns = [&] { return thr.Nip().Port().Overruns(); };
  std::uint32_t overrunsBase = 0;
  session.OnBar = [&](const TBar& bar) {
    console.Notice(bar, FactsOf(thr));
    if (bar.typ == tLog && bar.devState == tStartReadData) {
      tookBase = std::chrono::steady_clock::now();
      overrunsBase = overruns();
    }
    if (bar.typ == tLog && bar.devState == tReadOK)
      console.Say(thr.LastDownloadComplete()     ? "read to the end of the memory"
                  : thr.LastDownloadUndated() > 0 ? "the measurements without a date are saved undated: partial"
                                                  : "the download ended early: what was read is saved");
    if (choice.wireTiming && link.sim && bar.typ == tLog && bar.devState == tReadOK) {
      const auto wire = link.sim->WireTime();
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - tookBase).count();
      std::cout << fmt::format("wire {:.3f} took {:.3f}", std::chrono::duration<double>(wire - wireBase).count(),
                               took)
                << std::endl;
      wireBase = wire;
    }
  };
  session.OnMereni = [&](const TMereni& m) {
    if (m.BlockOper == 0) console.Record();
  };
  // Each data file into the archive as it is saved, unless the settings or --no-archive say not.
  std::optional<archive::TDownloadArchiver> archiver;
  if (ini->ArchiveAfterDownload && !args.has("no-archive")) {
    archiver.emplace(archive::ResolveArchiveUrl(args.value("archive").value_or(""), ini->ArchiveUrl,
                                                context.home.string()),
                     *ini, context.home);
    archiver->OnLine = [&](const std::string& line) {
      console.Clear();
      std::cout << line << std::endl;
    };
    archiver->OnError = [&](const std::string& e) { console.Say("archive: " + e); };
  }
  session.OnSaved = [&](const TWrittenFile& f) {
    console.Saved(f.path, f.partial, f.kind == "data" ? overruns() - overrunsBase : 0);
    if (archiver) {
      const TMereni info = thr.Info();
      archiver->Saved(f, std::int64_t{info.Battery}, std::int64_t{info.CapUsed});
    }
  };
  int stopSignal = 0;
  session.StopRequested = [&] {
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGINT) && !sigismember(&pending, SIGTERM)) return false;
    sigwait(&stopSignals, &stopSignal);
    console.Say("stopping: what was read is saved");
    return true;
  };
  const int result = session.Run(count);
  console.Clear();
  if (result == kSessionNoAdapter) {
    std::cerr << "download: " << NoAdapterText(session.Thread().Nip()) << "\n";
    return kExitNoAdapter;
  }
  if (result == kSessionFailed) return kExitDownloadFailed;
  return stopSignal != 0 ? kExitSignal + stopSignal : kExitOk;
}

}  // namespace quern::cli
