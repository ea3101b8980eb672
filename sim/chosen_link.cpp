// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/chosen_link.h"

#include "config/home.h"
#include "link/d2x.h"
#include "link/make_link.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"

namespace quern {

TLinkMaker::TLinkMaker(LinkChoice choice, const config::TIniLoad& ini, std::filesystem::path home)
    : choice_(std::move(choice)), d2xxLibrary_(ini.D2xxLibrary), serialDevice_(ini.SerialDevice),
      latencyTimer_(ini.LatencyTimer), trace_(choice_.trace.empty() ? ini.TraceFile : choice_.trace),
      home_(std::move(home)) {
  if (choice_.simulate && choice_.scenario.empty()) choice_.scenario = std::string(sim::kDefaultScenario);
}

ChosenLink TLinkMaker::Make() {
  ChosenLink out;
  try {
    if (choice_.simulate) {
      if (!sim_) {
        const sim::Scenario* scenario = sim::FindScenario(choice_.scenario);
        if (scenario == nullptr) {
          out.error = "unknown scenario: " + choice_.scenario;
          return out;
        }
        sim_ = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*scenario, choice_.wireTiming));
      }
      out.sim = &sim_->Adapter();
      out.link = std::make_unique<TD2X>(sim_, home_);
    } else {
      TLinkSettings ls;
      ls.d2xxLibrary = d2xxLibrary_;
      ls.serialDevice = serialDevice_;
      ls.latencyTimer = latencyTimer_;
      ls.executableFolder = config::ExecutablePath(nullptr).parent_path();
      ls.programFolder = home_;
      out.link = choice_.port.empty() ? MakeLink(choice_.comPort, ls) : MakeSerialLink(choice_.port, ls);
    }
    // A relative trace file is taken from the home folder.
    if (out.link && !trace_.empty()) out.link->TraceInto(home_ / trace_);
  } catch (const std::exception& e) {
    out.link.reset();
    out.error = e.what();
  }
  if (!out.link && out.error.empty()) out.error = "no adapter link";
  return out;
}

sim::VirtualAdapter* TLinkMaker::Simulated() const { return sim_ ? &sim_->Adapter() : nullptr; }

bool ScenarioExists(const std::string& name) { return name.empty() || sim::FindScenario(name) != nullptr; }

ChosenLink MakeChosenLink(const LinkChoice& choice, const config::TIniLoad& ini,
                          const std::filesystem::path& home) {
  return TLinkMaker(choice, ini, home).Make();
}

std::string NoAdapterText(const TVirt& link) {
  const std::string cause = link.OpenFailure();
  if (cause.empty()) return "no adapter";
  std::string text = "no adapter: " + cause;
  if (cause.find("permission denied") != std::string::npos)
    text +=
        "\n  Either install the udev rule with quern-cli adapters --repair, or by hand (README, \"Adapter access\"): "
        "sudo cp packaging/60-quern-jxa.rules /etc/udev/rules.d/ && sudo udevadm control --reload, then plug the "
        "adapter in again;"
        "\n  or use the serial link (Port setting, --port /dev/ttyUSB0) as a member of the dialout group: "
        "sudo usermod -aG dialout $USER, then log in again.";
  else if (cause.find("busy") != std::string::npos)
    text += "\n  Another program holds the adapter: close it (another quern, a serial terminal) and try again.";
  return text;
}

}  // namespace quern
