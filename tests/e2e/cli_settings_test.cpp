// SPDX-License-Identifier: GPL-3.0-or-later
// The reading options of quern.ini as quern-cli download applies them: the mode, the
// clock, where the read starts, and a logger that is not read.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/ranges.h>

#include "sim/firmware_files.h"
#include "sim/memory_image.h"
#include "sim/scenario.h"
#include "store/text_lines.h"
#include "tests/e2e/cli.h"
#include "tests/e2e/session.h"

namespace quern::test {
namespace {

using namespace std::chrono_literals;

class CliSettings : public TempDirTest {
 protected:
  // The logger commands of the command log the download left in <home>/data.
  static std::vector<std::string> Commands(const std::filesystem::path& home) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home / "data", ec)) {
      if (!e.path().filename().string().starts_with("command_")) continue;
      for (const std::string& line : Lines(e.path()))
        if (line.starts_with(">> ")) out.push_back(line.substr(3));
    }
    return out;
  }
  static int Count(const std::vector<std::string>& commands, std::string_view prefix) {
    return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                          [&](const std::string& c) { return c.starts_with(prefix); }));
  }
};

// MODE is the position in the mode list (1 Basic ... 6 Hour); the simulated logger is in
// Basic mode. SetTimeSetup, not SETTIME, decides whether the clock is set.
TEST_F(CliSettings, ModeAndClockSettingsGiveTheirCommands) {
  struct Case {
    const char* options;
    const char* mode;  // the mode command sent; "" for none
    bool clockSet;
  };
  const Case cases[] = {
      {"MODE=1", "", true},
      {"MODE=2", "M=02", true},
      {"MODE=3", "M=03", true},
      {"MODE=4", "M=04", true},
      {"MODE=5", "M=08", true},
      {"MODE=6", "M=00", true},
      {"MODE=2\r\nSETMETEO=0", "", true},
      {"SETTIME=1\r\nSetTimeSetup=0", "", false},
      {"SETTIME=0\r\nSetTimeSetup=1", "", true},
  };
  // The downloads run side by side; reading the memory is off to keep them short.
  std::vector<std::unique_ptr<Process>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto home = dir / std::to_string(i);
    WriteText(home / "quern.ini", fmt::format("[OPTIONS]\r\nREADDATA=0\r\n{}\r\n", cases[i].options));
    runs.push_back(std::make_unique<Process>(
        std::vector<std::string>{Cli(), "download", "--simulate", "--count", "1", "--home", home.string()}));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.options);
    ASSERT_EQ(runs[i]->Wait(60s), 0) << runs[i]->Stderr();
    const auto commands = Commands(dir / std::to_string(i));
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(Count(commands, "M="), *c.mode ? 1 : 0) << fmt::format("{}", fmt::join(commands, " "));
    if (*c.mode) {
      EXPECT_EQ(Count(commands, c.mode), 1);
    }
    EXPECT_EQ(Count(commands, "C="), c.clockSet ? 1 : 0);
  }
}

// ReadAll, BOOKMARK and ReadFromDate are one choice; a key stored true wins over the
// defaults of the others.
TEST_F(CliSettings, ReadStartFollowsTheStoredChoice) {
  const auto& series = sim::GenerateMemory(sim::FindScenario("kvr4")->loggers.front().memory).series;
  std::size_t fromApril = 0;
  for (const auto& m : series) fromApril += m.time.month >= 4;
  struct Case {
    const char* options;
    std::size_t lines;
  };
  // Day 45383 is 2024-04-01; the logger holds March and April 2024.
  const Case cases[] = {
      {"ReadFromDate=1\r\nReadDate=45383", fromApril},
      {"ReadAll=1\r\nReadDate=45383", series.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto home = dir / std::to_string(&c - cases);
    WriteText(home / "quern.ini", fmt::format("[OPTIONS]\r\n{}\r\n", c.options));
    const auto r = RunToEnd({Cli(), "download", "--simulate", "--count", "1", "--home", home.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto files = SavedDataFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0].lines, c.lines);
    EXPECT_EQ(Fields(Lines(files[0].path).front())[1].substr(0, 10), c.lines == fromApril ? "2024.04.01" : "2024.03.01");
  }
}

// A folder where a file is expected, or a value longer than any real one, is reported
// and the default used: the download goes on.
TEST_F(CliSettings, UnusableValuesAreReportedAndTheDownloadGoesOn) {
  const struct {
    const char* name;
    std::string ini;
    const char* said;
  } cases[] = {
      {"adapter firmware a folder", "[FILES]\r\nTAU1=fw\\\r\n", "FILES/TAU1: \"fw\\\" is a folder"},
      {"logger firmware a folder", "[FILES]\r\nKvrFirmware=fw\r\n", "FILES/KvrFirmware"},
      {"overlong file mask", "[OPTIONS]\r\nFileMask=" + std::string(100000, '%') + "\r\n", "OPTIONS/FileMask: 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = dir / "home";
    std::filesystem::remove_all(home);
    sim::WriteDemoFirmware(home / "fw");
    WriteText(home / "quern.ini", c.ini);
    const auto r = RunToEnd({Cli(), "download", "--simulate", "--count", "1", "--home", home.string()}, 60s);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("saved"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace quern::test
