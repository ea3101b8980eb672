// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window_command.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>

#include "ui/main_window.h"

namespace quern::ui {

int RunMainWindow(const viewer::AppContext& ctx, const std::optional<std::string>& simulate, bool wireTiming) {
  LinkChoice choice;
  if (simulate) {
    choice.simulate = true;
    choice.scenario = *simulate;
    choice.wireTiming = wireTiming;
    if (!ScenarioExists(choice.scenario)) {
      std::cerr << "quern: unknown scenario: " << choice.scenario << '\n';
      return 2;
    }
  }
  MainWindow window(ctx, choice);
  // SIGINT and SIGTERM (blocked in every thread by the program entry) close the window
  // as its close button does.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  const int fd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  std::unique_ptr<QSocketNotifier> notifier;
  if (fd >= 0) {
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [fd, &window] {
      signalfd_siginfo info;
      while (read(fd, &info, sizeof info) == sizeof info) {
      }
      window.QuitOnSignal();
    });
  }
  window.show();
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&window, &MainWindow::Closed, qApp, &QApplication::quit);
  const int rc = QApplication::exec();
  notifier.reset();
  if (fd >= 0) close(fd);
  return rc;
}

}  // namespace quern::ui
