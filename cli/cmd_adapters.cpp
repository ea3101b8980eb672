// quern-cli adapters: the driver library the D2XX link loads (or why not), then one line
// per FTDI 0403:6001 device and the driver state; --repair offers the udev-rule script
// for a bad state.
#include <unistd.h>

#include <iostream>
#include <string>

#include <fmt/format.h>

#include "cli/command.h"
#include "config/home.h"
#include "config/ini_load.h"
#include "link/d2xx_library.h"
#include "link/drive.h"

namespace quern::cli {

namespace {

bool Confirmed() {
  if (!isatty(STDIN_FILENO)) return false;
  std::cerr << "Install the udev rule with administrator rights (pkexec)? [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

int RunAdapters(const Args& args, const Context& context) {
  std::string libraryName = "libquern-ftd2xx.so";
  try {
    libraryName = config::TIniLoad(context.ini, context.home).D2xxLibrary;
  } catch (const std::exception& e) {
    std::cerr << "adapters: " << e.what() << "\n";
  }
  D2xxLibrary library(libraryName, config::ExecutablePath(nullptr).parent_path());
  if (library.Load())
    std::cout << "library " << library.LoadInfo() << "\n";
  else
    std::cout << "library not loaded: " << library.LoadInfo() << "\n";

  const TDrive drive(args.value("root").value_or("/"));
  bool usable = false;
  for (const TUsbAdapter& a : drive.Adapters()) {
    usable = usable || (a.state == TFTState::Plugged && a.makerWord);
    std::cout << fmt::format("adapter {:03}/{:03};{};{};{};{};{};{}\n", a.bus, a.address, a.serial, a.product,
                             a.driver.empty() ? "none" : a.driver, a.accessible ? "writable" : "not writable",
                             a.makerWord ? "maker word" : "no maker word", FTStateToString(a.state));
    if (const std::string advice = drive.Advice(a); !advice.empty()) std::cerr << "  " << advice << "\n";
  }
  const TFTState state = drive.GetFTState();
  std::cout << "state " << FTStateToString(state) << "\n";
  if (const std::string advice = drive.Advice(state); !advice.empty()) std::cerr << advice << "\n";

  if (args.has("repair") && TDrive::NeedsRepair(state)) {
    if (!Confirmed()) {
      std::cerr << "adapters: repair not confirmed, nothing run\n";
    } else {
      const TScriptResult r = TDrive::DoRunScript(RepairScriptPath(), kRepairLimit);
      std::cerr << r.output;
      if (!r.started)
        std::cerr << "adapters: " << r.error << "\n";
      else if (r.timedOut)
        std::cerr << "adapters: the repair script did not finish within " << kRepairLimit.count() << " s\n";
      else
        std::cerr << "adapters: the repair script ended with exit status " << r.exitStatus << "\n";
    }
  }
  return usable ? kExitOk : 3;
}

}  // namespace quern::cli
