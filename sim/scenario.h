// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named simulator set-ups: an adapter and the loggers that come onto its platform.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/virtual_adapter.h"

namespace quern::sim {

struct Scenario {
  std::string name;
  std::string description;
  AdapterSettings adapter;
  std::vector<LoggerSpec> loggers;
};

const std::vector<Scenario>& Scenarios();
const Scenario* FindScenario(std::string_view name);
inline constexpr std::string_view kDefaultScenario = "kvr4";

std::unique_ptr<VirtualAdapter> MakeAdapter(const Scenario& scenario, bool wireTiming = false,
                                            std::shared_ptr<const SimClock> clock = nullptr);

}  // namespace quern::sim
