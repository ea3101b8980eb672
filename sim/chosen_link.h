// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adapter link a front end asked for: the simulator (in-process D2XX face), a serial
// device, or the D2XX link of quern.ini.
#include <filesystem>
#include <memory>
#include <string>

#include "config/ini_load.h"
#include "link/virt.h"

namespace quern {

namespace sim {
class SimD2xx;
class VirtualAdapter;
}  // namespace sim

struct LinkChoice {
  bool simulate = false;
  std::string scenario;  // empty: the default scenario
  std::string port;      // serial device path
  bool wireTiming = false;
  int comPort = -1;      // without simulator and port: below 1 the D2XX link, else that serial port
  std::string trace;     // a file the link's traffic is traced into (--trace); empty: the TraceFile setting
};

struct ChosenLink {
  std::unique_ptr<TVirt> link;
  sim::VirtualAdapter* sim = nullptr;  // the simulated adapter, when simulating
  std::string error;
};

// Makes the chosen link again and again (one device thread after another): a simulated
// adapter is made once and kept, so its loggers keep what was written into them.
class TLinkMaker {
 public:
  TLinkMaker(LinkChoice choice, const config::TIniLoad& ini, std::filesystem::path home);
  ChosenLink Make();
  const LinkChoice& Choice() const { return choice_; }
  // The simulated adapter once the first link was made (null when not simulating).
  sim::VirtualAdapter* Simulated() const;

 private:
  LinkChoice choice_;
  std::string d2xxLibrary_, serialDevice_;
  int latencyTimer_ = 2;
  std::string trace_;
  std::filesystem::path home_;
  std::shared_ptr<sim::SimD2xx> sim_;
};

// A scenario of that name exists (empty: the default scenario).
bool ScenarioExists(const std::string& name);

ChosenLink MakeChosenLink(const LinkChoice& choice, const config::TIniLoad& ini,
                          const std::filesystem::path& home);

// "no adapter", with the link's own cause when it has one and what to do about it.
std::string NoAdapterText(const TVirt& link);

}  // namespace quern
