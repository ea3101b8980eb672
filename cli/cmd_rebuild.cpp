// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <exception>
#include <iostream>

#include "analysis/command_file.h"
#include "analysis/reader_settings.h"
#include "cli/command.h"
#include "cli/console.h"
#include "cli/settings.h"
#include "config/ini_load.h"

namespace quern::cli {

// Data files rebuilt from command logs, one per logger serial, as "Load Command" does.
int RunRebuild(const Args& args, const Context& ctx) {
  if (args.positional.empty()) throw UsageError("no command log given");
  const auto settings = ReadSettings(ctx, "rebuild");
  const config::TIniLoad& ini = *settings;
  int exit = kExitOk;
  TSchrott sch;
  ApplyParserSettings(ini, sch);
  std::vector<std::filesystem::path> logs;  // save logs, announced once at the end
  for (const std::string& name : args.positional) {
    const std::filesystem::path log = std::filesystem::absolute(name);
    Tdmd dmd(ctx.home);
    ApplyDataFileSettings(ini, dmd);
    const std::filesystem::path out = args.has("out") ? std::filesystem::absolute(*args.value("out")) : log.parent_path();
    dmd.SetSaveFolder(out.string());
    try {
      TCommandFileLoader loader(dmd, sch);
      const TRebuildResult r = loader.LoadCommandFile(log);
      for (const TSavedFile& f : r.saved) {
        std::cout << "saved " << f.path.string() << ' ' << f.lines << " lines\n";
        if (f.outOfRange > 0)
          std::cerr << f.path.string() << ": " << f.outOfRange << " lines carry a date outside 2001-2099\n";
      }
      for (const std::string& e : r.errors) std::cerr << log.string() << ": skipped " << e << '\n';
      std::cerr << log.string() << ": " << r.replies << " replies, " << r.measurements << " measurements, "
                << r.skippedLines << " lines skipped";
      if (r.skippedChunks > 0) std::cerr << ", " << r.skippedChunks << " pieces that were no record";
      std::cerr << '\n';
      if (r.saved.empty()) std::cerr << log.string() << ": no measurements, nothing saved\n";
      for (const TWrittenFile& f : dmd.TakeSavedFiles())
        if (f.kind != "data" && std::find(logs.begin(), logs.end(), f.path) == logs.end()) logs.push_back(f.path);
    } catch (const std::exception& e) {
      std::cerr << "rebuild: " << log.string() << ": " << e.what() << '\n';
      exit = kExitFailed;
    }
  }
  for (const std::filesystem::path& f : logs) PrintSaved(f);
  return exit;
}

}  // namespace quern::cli
