#include "ui/main_window_command.h"

#include <iostream>

namespace quern::ui {

int RunMainWindow(const viewer::AppContext&, const std::optional<std::string>&) {
  std::cerr << "quern: the main window is not built yet\n";
  return 1;
}

}  // namespace quern::ui
