// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ui/program_options.h"

namespace quern::test {
namespace {

using Mode = ui::ProgramOptions::Mode;

TEST(ProgramOptions, Cases) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Mode mode;
    std::optional<std::string> simulate;
  };
  const Case cases[] = {
      {{}, true, Mode::MainWindow, std::nullopt},
      {{"--simulate"}, true, Mode::MainWindow, ""},
      {{"--simulate=full"}, true, Mode::MainWindow, "full"},
      {{"--simulate=full", "--wire-timing"}, true, Mode::MainWindow, "full"},
      {{"--wire-timing"}, false, Mode::MainWindow, std::nullopt},
      {{"--home", "/tmp/h", "--simulate"}, true, Mode::MainWindow, ""},
      {{"--ini=/tmp/q.ini"}, true, Mode::MainWindow, std::nullopt},
      {{"--view"}, true, Mode::View, std::nullopt},
      {{"--view", "data"}, true, Mode::View, std::nullopt},
      {{"--plot", "f.csv", "--out", "f.png"}, true, Mode::Plot, std::nullopt},
      {{"--help"}, true, Mode::Help, std::nullopt},
      {{"--version"}, true, Mode::Version, std::nullopt},
      {{"--plot", "f.csv"}, false, Mode::Plot, std::nullopt},
      {{"--out", "x.png"}, false, Mode::MainWindow, std::nullopt},
      {{"--view", "--simulate"}, false, Mode::View, std::nullopt},
      {{"--home"}, false, Mode::MainWindow, std::nullopt},
      {{"--bogus"}, false, Mode::MainWindow, std::nullopt},
      {{"--view", "--plot", "f", "--out", "o.png"}, false, Mode::View, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    if (!c.ok) {
      EXPECT_THROW(ui::ParseProgramOptions(c.args), std::invalid_argument) << joined;
      continue;
    }
    const ui::ProgramOptions o = ui::ParseProgramOptions(c.args);
    EXPECT_EQ(o.mode, c.mode) << joined;
    EXPECT_EQ(o.simulate, c.simulate) << joined;
  }
  const ui::ProgramOptions o = ui::ParseProgramOptions({"--home", "/tmp/h", "--ini", "q.ini"});
  EXPECT_EQ(o.home, "/tmp/h");
  EXPECT_EQ(o.ini, "q.ini");
}

}  // namespace
}  // namespace quern::test
