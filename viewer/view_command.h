// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <optional>
#include <string>

#include "viewer/app_context.h"

namespace quern::viewer {

// quern --view [FOLDER|FILE]: the "Log view" window on its own; returns the exit code.
int RunView(const AppContext& ctx, const std::optional<std::string>& path);

struct PlotRequest {
  std::string file, out;
  std::optional<std::string> from, to, size;
};

// quern --plot: the viewer's graph of a data file into a PNG, PDF or BMP file, no window.
int RunPlot(const AppContext& ctx, const PlotRequest& request);

}  // namespace quern::viewer
