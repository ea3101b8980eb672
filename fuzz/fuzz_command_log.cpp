// SPDX-License-Identifier: GPL-3.0-or-later
// Command logs rebuilt into data files: whatever the log holds, the rebuild ends
// normally (unreadable replies are counted) and saves no more lines than it collected.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/command_file.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quern_fuzz_command_log_" + std::to_string(::getpid()));
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = Folder();
  std::filesystem::create_directories(dir);
  const std::filesystem::path log = dir / "command_fuzz.csv";
  std::ofstream(log, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    quern::Tdmd dmd(dir);
    dmd.SetSaveFolder((dir / "out").string());
    quern::TSchrott sch;
    quern::TCommandFileLoader loader(dmd, sch);
    const quern::TRebuildResult r = loader.LoadCommandFile(log);
    std::size_t saved = 0;
    for (const auto& f : r.saved) saved += f.lines;
    if (saved > r.measurements) __builtin_trap();
  }
  std::filesystem::remove_all(dir / "out");
  return 0;
}
