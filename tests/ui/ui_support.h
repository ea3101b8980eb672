// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ui/main_window.h"

namespace quern::test {

// Processes events until `done` holds or `limit` passed; whether it held.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

template <typename T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  EXPECT_NE(c, nullptr) << name;
  return c;
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A home folder of its own per test, with the quern.ini lines given.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    home = std::filesystem::temp_directory_path() /
           (std::string("quern_ui_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
  }
  void TearDown() override {
    window.reset();
    std::filesystem::remove_all(home);
  }
  void WriteIni(const std::string& text) { std::ofstream(home / "quern.ini", std::ios::binary) << text; }

  // A window on a simulated scenario (empty: no link is opened until the start-up timer).
  // `sized`: the size tests use; otherwise the window's own for the screen.
  ui::MainWindow& Open(const std::string& scenario = "kvr4", bool sized = true) {
    viewer::AppContext ctx;
    ctx.home = home;
    ctx.ini = home / "quern.ini";
    LinkChoice choice;
    choice.simulate = true;
    choice.scenario = scenario;
    window = std::make_unique<ui::MainWindow>(ctx, choice);
    window->Ask = [this](const QString& title, const QString& text) {
      questions.push_back((title + ": " + text).toStdString());
      return answer;
    };
    window->ShowData = [this](const std::filesystem::path& p) { shown.push_back(p); };
    if (sized) window->resize(1000, 760);
    window->show();
    return *window;
  }

  // Closes the window the orderly way and waits until it has saved quern.ini.
  void CloseWindow() {
    window->close();
    ASSERT_TRUE(WaitFor([this] { return window->ShutDown(); }));
  }

  std::filesystem::path home;
  std::unique_ptr<ui::MainWindow> window;
  std::vector<std::string> questions;
  std::vector<std::filesystem::path> shown;
  bool answer = true;
};

}  // namespace quern::test
