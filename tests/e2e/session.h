#pragma once
// A headless download through the in-process simulator, for the end-to-end tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"
#include "store/dmd.h"
#include "store/text_lines.h"

namespace quern::test {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quern_e2e_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    settings.SaveFolder = dir.string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs the reading loop on a scenario until `count` loggers were read.
  int Run(const std::string& scenario, int count = 1) {
    const sim::Scenario* s = sim::FindScenario(scenario);
    EXPECT_NE(s, nullptr) << scenario;
    if (!s) return -1;
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*s));
    dmd = std::make_unique<Tdmd>(dir, dir);
    dmd->SetSaveFolder(dir.string());
    session = std::make_unique<TDownloadSession>(*dmd, dir, std::make_unique<TD2X>(api, dir), settings);
    session->OnSaved = [this](const std::filesystem::path& p) { saved.push_back(p); };
    session->OnBar = [this](const TBar& b) {
      if (b.typ == tLog) states.push_back(b.devState);
      if (OnBar) OnBar(b);
    };
    if (StopRequested) session->StopRequested = StopRequested;
    return session->Run(count);
  }

  // The data lines of a saved file (without the blank end).
  static std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    const std::string bytes = ReadFileBytes(file).value_or("");
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find("\r\n", at);
      if (end == std::string::npos) end = bytes.size();
      out.push_back(bytes.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }

  bool Saw(TDevState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

  std::filesystem::path dir;
  TThrSettings settings;
  std::shared_ptr<sim::SimD2xx> api;
  std::unique_ptr<Tdmd> dmd;
  std::unique_ptr<TDownloadSession> session;
  std::vector<std::filesystem::path> saved;
  std::vector<TDevState> states;
  std::function<void(const TBar&)> OnBar;
  std::function<bool()> StopRequested;
};

}  // namespace quern::test
