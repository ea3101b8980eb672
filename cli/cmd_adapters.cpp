// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli adapters: the driver library the D2XX link loads (or why not), then one line
// per FTDI 0403:6001 device and the driver state; --repair offers the udev-rule script
// for a bad state; --probe opens the adapter with the chosen link and asks it who it is.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/command.h"
#include "cli/link_options.h"
#include "cli/settings.h"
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

// Opens the adapter, sets it up, asks its number and version, closes it in order: one
// "probe <step>: <result>" line each, and a last line that says what to do next.
int Probe(const Args& args, const Context& context) {
  LinkChoice choice = ParseLinkChoice(args);
  std::unique_ptr<config::TIniLoad> ini;
  try {
    ini = ReadSettings(context, "adapters");
  } catch (const std::exception& e) {
    std::cerr << "adapters: " << e.what() << "\n";
    return kExitFailed;
  }
  ChosenLink chosen = MakeChosenLink(choice, *ini, context.home);
  if (!chosen.link) {
    std::cout << "probe link: failed: " << chosen.error << "\n";
    return kExitNoAdapter;
  }
  TVirt& link = *chosen.link;
  std::cout << "probe link: "
            << (choice.simulate       ? "the simulated adapter (" + choice.scenario + ")"
                : !choice.port.empty() ? "serial port " + choice.port
                                       : "D2XX driver library " + ini->D2xxLibrary)
            << "\n";
  if (!link.StartCommunication()) {
    std::cout << "probe open: failed: " << NoAdapterText(link) << "\n";
    return kExitNoAdapter;
  }
  std::cout << "probe open: ok, 8N1 at 500000 baud, reset pulse given";
  if (!link.Descriptor().empty()) std::cout << " (\"" << link.Descriptor() << "\", serial " << link.Serial() << ")";
  std::cout << "\n";
  bool ok = true;
  if (const std::string number = link.CisloAdapteru(); !number.empty()) {
    std::cout << "probe adapter number: " << number << "\n";
  } else {
    ok = false;
    std::cout << "probe adapter number: no answer: the port opened but the adapter did not reply within "
              << TVirt::kRstTimeOut.count() << " ms\n";
  }
  std::uint8_t hw = 0, fw = 0;
  if (link.ReadHwFw(hw, fw)) {
    std::cout << fmt::format("probe version: hardware ${:02X}, firmware ${:02X}\n", hw, fw);
  } else {
    ok = false;
    std::cout << "probe version: no answer\n";
  }
  const bool closed = link.CloseCommunication();
  ok = ok && closed;
  std::cout << "probe close: " << (closed ? "ok" : "failed") << "\n";
  std::cout << (ok ? "probe: the adapter works; lay a logger on it and run quern-cli download\n"
                   : "probe: the adapter does not answer as it should: unplug it, plug it in again and probe once "
                     "more; if it still fails, send the output of quern-cli adapters --probe --trace trace.txt "
                     "and trace.txt\n");
  return ok ? kExitOk : kExitNoAdapter;
}

}  // namespace

int RunAdapters(const Args& args, const Context& context) {
  if (args.has("probe")) return Probe(args, context);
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
  std::vector<TUnreadable> unreadable;
  const std::vector<TUsbAdapter> adapters = drive.Adapters(&unreadable);
  for (const TUnreadable& u : unreadable) std::cout << "unreadable " << FieldText(u.path.string()) << ";" << u.error << "\n";
  for (const TUsbAdapter& a : adapters) {
    usable = usable || (a.state == TFTState::Plugged && a.makerWord);
    std::cout << fmt::format("adapter {:03}/{:03};{};{};{};{};{};{}\n", a.bus, a.address, FieldText(a.serial),
                             FieldText(a.product),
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
      std::cerr << "adapters: " << ScriptOutcome(r) << "\n";
    }
  }
  return usable ? kExitOk : 3;
}

}  // namespace quern::cli
