#include "viewer/view_command.h"

#include <iostream>

namespace quern::viewer {

int RunView(const AppContext&, const std::optional<std::string>&) {
  std::cerr << "quern: the viewer is not built yet\n";
  return 1;
}

int RunPlot(const AppContext&, const PlotRequest&) {
  std::cerr << "quern: --plot is not built yet\n";
  return 1;
}

}  // namespace quern::viewer
