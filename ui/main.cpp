// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "config/home.h"
#include "quern_version.h"
#include "ui/main_window_command.h"
#include "ui/program_options.h"
#include "ui/translations.h"
#include "viewer/archive_window.h"
#include "viewer/view_command.h"

using quern::ui::ProgramOptions;

int main(int argc, char** argv) {
  ProgramOptions opts;
  try {
    opts = quern::ui::ParseProgramOptions({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    std::cerr << "quern: " << e.what() << '\n' << quern::ui::ProgramUsage();
    return 2;
  }
  if (opts.mode == ProgramOptions::Mode::Help) {
    std::cout << quern::ui::ProgramUsage();
    return 0;
  }
  if (opts.mode == ProgramOptions::Mode::Version) {
    std::cout << "quern " << QUERN_VERSION << '\n';
    return 0;
  }
  // A plot needs no screen: without a display it draws on the offscreen platform.
  const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
  if (opts.mode == ProgramOptions::Mode::Plot && noDisplay && std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  if (opts.mode == ProgramOptions::Mode::MainWindow) {
    // Taken by the main window as a close request; blocked before any thread starts, so
    // every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quern");
  QApplication::setApplicationVersion(QUERN_VERSION);
  // Wayland shells match the window to its desktop entry (icon, name) by this.
  QGuiApplication::setDesktopFileName("org.quern.Quern");
  quern::ui::InstallTranslations(app, QLocale(), quern::ui::TranslationFolders(quern::config::ExecutablePath(argv[0]).parent_path()));

  quern::viewer::AppContext ctx;
  ctx.home = quern::config::ResolveHome(opts.home, quern::config::ExecutablePath(argv[0]));
  ctx.ini = opts.ini ? std::filesystem::absolute(*opts.ini) : quern::config::IniPath(ctx.home);
  try {
    switch (opts.mode) {
      case ProgramOptions::Mode::View: return quern::viewer::RunView(ctx, opts.viewPath);
      case ProgramOptions::Mode::Fleet: return quern::viewer::RunFleet(ctx, opts.archive);
      case ProgramOptions::Mode::Plot:
        return quern::viewer::RunPlot(ctx, {opts.plotFile, opts.plotOut, opts.plotFrom, opts.plotTo, opts.plotSize});
      default: return quern::ui::RunMainWindow(ctx, opts.simulate, opts.wireTiming);
    }
  } catch (const std::exception& e) {
    std::cerr << "quern: " << e.what() << '\n';
    return 1;
  }
}
