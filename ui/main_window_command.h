// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <optional>
#include <string>

#include "viewer/app_context.h"

namespace quern::ui {

// quern [--simulate[=SCENARIO]]: the main window on the adapter of the settings or the
// simulator; returns the exit code once the window has closed.
int RunMainWindow(const viewer::AppContext& ctx, const std::optional<std::string>& simulate, bool wireTiming = false);

}  // namespace quern::ui
