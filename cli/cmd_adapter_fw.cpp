// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/settings.h"
#include "config/ini_load.h"
#include "link/adapter_firmware.h"

namespace quern::cli {

// Lists the images of an adapter firmware file and the newest version for the adapter
// hardware. The pass phrase is never printed.
int RunAdapterFw(const Args& args, const Context& ctx) {
  if (args.positional.size() != 1) throw UsageError("expected one firmware file");
  const std::filesystem::path file = args.positional[0];
  std::string passphrase;
  if (auto p = args.value("passphrase")) {
    passphrase = *p;
  } else {
    passphrase = ReadSettings(ctx, "adapter-fw")->FirmwarePassphrase;
  }

  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    std::cout << "newest=-1\n";
    std::cerr << fmt::format("{}: is a folder, not an adapter firmware file\n", file.string());
    return kExitFailed;
  }
  const TAdapterFwFile r =
      AnalyzeAdapterFW(file, passphrase, [](const std::string& m) { std::cerr << m << '\n'; });
  const TAdapterFwAnalysis& a = r.analysis;
  for (std::size_t i = 0; i < a.fTauInfo.size(); ++i)
    std::cout << fmt::format("hw=${:02X} fw=${:02X} records={}\n", a.fTauInfo[i].hw, a.fTauInfo[i].fw,
                             a.runRecords[i]);
  if (r.result != kAdapterFwOk) {
    std::cout << "newest=-1\n";
    std::cerr << fmt::format("{}: cannot be read or deciphered\n", file.string());
    return kExitFailed;
  }
  const int newest = NewestAdapterFirmware(a);
  if (newest >= 0) {
    // The newest image is the one a flash would send: it must be whole.
    const std::optional<std::string> plain = ReadAdapterFirmwareFile(file, passphrase);
    const std::string gap = plain ? AdapterImageGap(*plain, kJxaHardware, static_cast<std::uint8_t>(newest))
                                  : std::string("it cannot be read again");
    if (!gap.empty()) {
      std::cout << "newest=-1\n";
      std::cerr << fmt::format("{}: adapter firmware ${:02X}.${:02X} is not whole: {}\n", file.string(), kJxaHardware,
                               newest, gap);
      return kExitFailed;
    }
  }
  std::cout << (newest < 0 ? std::string("newest=-1") : fmt::format("newest=${:02X}", newest)) << '\n';
  return kExitOk;
}

}  // namespace quern::cli
