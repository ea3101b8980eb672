#pragma once
// What the device-thread commands share: the link chosen by --simulate / --port (else
// the D2XX link of quern.ini), the thread's settings from quern.ini and the data module.
#include <filesystem>
#include <memory>
#include <string>

#include "cli/args.h"
#include "config/ini_load.h"
#include "engine/thr_context.h"
#include "link/virt.h"
#include "sim/virtual_adapter.h"
#include "store/dmd.h"

namespace quern::cli {

struct LinkChoice {
  bool simulate = false;
  std::string scenario;  // empty: the default scenario
  std::string port;      // serial device path
  bool wireTiming = false;
};

struct ChosenLink {
  std::unique_ptr<TVirt> link;
  sim::VirtualAdapter* sim = nullptr;  // the simulated adapter, when simulating
  std::string error;
};

// The link options of a command; UsageError for a bad combination or scenario.
LinkChoice ParseLinkChoice(const Args& args);
ChosenLink MakeChosenLink(const LinkChoice& choice, const config::TIniLoad& ini,
                          const std::filesystem::path& home);
// "no adapter", with the link's own cause when it has one and what to do about it.
std::string NoAdapterText(const TVirt& link);
// The thread's settings from the INI file.
TThrSettings ThreadSettings(const config::TIniLoad& ini, const std::filesystem::path& home);
std::unique_ptr<Tdmd> MakeDataModule(const config::TIniLoad& ini, const std::filesystem::path& home,
                                     const std::string& saveFolder);

}  // namespace quern::cli
