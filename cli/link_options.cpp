// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/link_options.h"

#include <filesystem>

#include "sim/scenario.h"

namespace quern::cli {

LinkChoice ParseLinkChoice(const Args& args) {
  LinkChoice c;
  if (args.has("simulate")) {
    c.simulate = true;
    c.scenario = args.value("simulate").value_or("");
    if (c.scenario.empty()) c.scenario = std::string(sim::kDefaultScenario);
    if (!sim::FindScenario(c.scenario)) throw UsageError("unknown scenario: " + c.scenario);
  }
  if (auto port = args.value("port")) c.port = *port;
  if (c.simulate && !c.port.empty()) throw UsageError("--simulate and --port exclude each other");
  // Taken from the current folder, as --out is.
  if (auto trace = args.value("trace")) c.trace = std::filesystem::absolute(*trace).string();
  c.wireTiming = args.has("wire-timing");
  if (c.wireTiming && !c.simulate) throw UsageError("--wire-timing needs --simulate");
  return c;
}

}  // namespace quern::cli
