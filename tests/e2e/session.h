// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headless download through the in-process simulator, for the end-to-end tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/download_session.h"
#include "link/d2x.h"
#include "sim/scenario.h"
#include "sim/sim_d2xx.h"
#include "store/dmd.h"
#include "store/text_lines.h"

namespace quern::test {

// The fields of a data-file line.
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = line.find(';', at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

// The data lines of a saved file (without the blank end).
inline std::vector<std::string> Lines(const std::filesystem::path& file) {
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

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("quern_e2e_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Files in a folder whose names start with `prefix`, sorted.
  std::vector<std::filesystem::path> FilesStarting(const std::filesystem::path& folder, std::string_view prefix) const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir;
};

// One run of the reading loop; the folder is the home and the save folder.
struct Session {
  explicit Session(const std::filesystem::path& home, const TThrSettings& base) : settings(base) {
    settings.SaveFolder = home.string();
    dmd = std::make_unique<Tdmd>(home, home);
    dmd->SetSaveFolder(home.string());
  }

  // Runs until `count` loggers were read (or the session ends otherwise).
  int Run(std::shared_ptr<D2xxApi> link, const std::filesystem::path& home, int count) {
    session = std::make_unique<TDownloadSession>(*dmd, home, std::make_unique<TD2X>(std::move(link), home), settings);
    session->OnSaved = [this](const TWrittenFile& f) {
      files.push_back(f);
      if (f.kind != "data") return;
      announced.push_back(f.path);
      (f.partial ? partial : saved).push_back(f.path);
    };
    session->OnMereni = [this](const TMereni& m) { measurements += m.BlockOper == 0; };
    session->OnBar = [this](const TBar& b) {
      if (b.typ == tLog) states.push_back(b.devState);
      if (OnBar) OnBar(b);
    };
    if (StopRequested) session->StopRequested = StopRequested;
    return session->Run(count);
  }

  bool Saw(TDevState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }

  TThrSettings settings;
  std::unique_ptr<Tdmd> dmd;
  std::unique_ptr<TDownloadSession> session;
  std::vector<TWrittenFile> files;                 // every file announced
  std::vector<std::filesystem::path> announced;  // the data files among them
  std::vector<std::filesystem::path> saved;      // the whole data files
  std::vector<std::filesystem::path> partial;    // those a download left short
  std::vector<TDevState> states;
  std::int64_t measurements = 0;  // records the session passed on as they arrived
  std::function<void(const TBar&)> OnBar;
  std::function<bool()> StopRequested;
};

class SessionTest : public TempDirTest {
 protected:
  // Runs the reading loop on a scenario until `count` loggers were read.
  int Run(const std::string& scenario, int count = 1) {
    const sim::Scenario* s = sim::FindScenario(scenario);
    EXPECT_NE(s, nullptr) << scenario;
    if (!s) return -1;
    api = std::make_shared<sim::SimD2xx>(sim::MakeAdapter(*s));
    return RunOn(api, count);
  }
  int RunOn(std::shared_ptr<D2xxApi> link, int count = 1) {
    run = std::make_unique<Session>(dir, settings);
    run->OnBar = OnBar;
    run->StopRequested = StopRequested;
    const int rc = run->Run(std::move(link), dir, count);
    saved = run->saved;
    partial = run->partial;
    states = run->states;
    return rc;
  }

  bool Saw(TDevState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
  Tdmd& Dmd() { return *run->dmd; }

  TThrSettings settings;
  std::shared_ptr<sim::SimD2xx> api;
  std::unique_ptr<Session> run;
  std::vector<std::filesystem::path> saved;    // whole data files
  std::vector<std::filesystem::path> partial;  // data files of downloads cut short
  std::vector<TDevState> states;
  std::function<void(const TBar&)> OnBar;
  std::function<bool()> StopRequested;
};

}  // namespace quern::test
