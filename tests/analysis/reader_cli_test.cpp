// SPDX-License-Identifier: GPL-3.0-or-later
// quern-cli's data-file commands end to end (skipped when the program is not built).
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_support.h"

namespace quern {
namespace {

struct CliRun {
  int exit = -1;
  std::string out;
};

class ReaderCliTest : public test::ReaderDir {
 protected:
  void SetUp() override {
    ReaderDir::SetUp();
    cli = std::filesystem::path(QUERN_BIN_DIR) / "quern-cli";
    if (!std::filesystem::exists(cli)) GTEST_SKIP() << "quern-cli is not built";
  }
  // stdout, and with `errors` stderr after it.
  CliRun Cli(const std::string& args, bool errors = false) const {
    const std::string cmd =
        "'" + cli.string() + "' " + args + " --home '" + dir.string() + (errors ? "' 2>&1" : "' 2>/dev/null");
    CliRun r;
    FILE* p = popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  std::string Q(const std::filesystem::path& p) const { return "'" + p.string() + "'"; }
  std::filesystem::path cli;
};

TEST_F(ReaderCliTest, RebuildSummaryAndConvert) {
  const CliRun rebuild = Cli("rebuild " + Q(std::filesystem::path(QUERN_TEST_DATA) / "analysis/command_two.csv") + " --out " + Q(dir / "out"));
  ASSERT_EQ(rebuild.exit, 0);
  ASSERT_NE(rebuild.out.find("saved " + (dir / "out/data_94000017_").string()), std::string::npos) << rebuild.out;
  EXPECT_NE(rebuild.out.find(" 5 lines\n"), std::string::npos) << rebuild.out;

  const auto lines = test::DefaultLines(200);
  const auto file = WriteLines("data_94000017_x.csv", lines);
  const CliRun summary = Cli("summary " + Q(file));
  EXPECT_EQ(summary.exit, 0);
  EXPECT_EQ(summary.out.substr(0, 52), "94000017;200;data_94000017_x.csv;13.03.2024;15.03.20");

  const CliRun convert = Cli("convert " + Q(file) + " --out " + Q(dir / "conv"));
  EXPECT_EQ(convert.exit, 0);
  EXPECT_EQ(convert.out, "saved " + (dir / "conv/conv_data_94000017_x.csv").string() + " 200 lines\n");
  EXPECT_EQ(ReadLines(dir / "conv/conv_data_94000017_x.csv"), lines);

  EXPECT_EQ(Cli("convert " + Q(file) + " --calibrate nosuchsoil").exit, 1);
  EXPECT_EQ(Cli("rebuild").exit, 2);
  EXPECT_EQ(Cli("summary " + Q(dir / "missing.csv")).exit, 1);
}

TEST_F(ReaderCliTest, ConvertSaysWhatItDidWithDates) {
  struct Case {
    std::vector<std::string> lines;
    std::string warning;
  };
  const Case cases[] = {
      {{"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "1;garbage;0;1;2;3;401;202;0;", "2;x;0;1;2;3;402;202;0;"},
       "2 lines with a date that cannot be read, the first at line 2; they are written empty\n"},
      {{"0;2024.03.13 10:00;0;1;2;3;400;202;0;", "1;2000.01.01 00:15;0;1;2;3;401;202;0;"},
       "1 lines carry a date outside 2001-2099\n"},
      {{"0;01.03.21 10:00;0;1;2;3;400;202;0;", "1;01.03.21 10:15;0;1;2;3;401;202;0;"},
       "two-digit years: dates read as mm.dd.yy with a guessed century (\"01.03.21\" as 2021-01-03)\n"},
  };
  for (const Case& c : cases) {
    const auto file = WriteLines("data_94000017_w.csv", c.lines);
    const CliRun r = Cli("convert " + Q(file), true);
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.out.find(file.string() + ": " + c.warning), std::string::npos) << r.out;
  }
}

// A copy keeps the seconds of a file that has them (a Varnek logger's). A calibration
// recalculates only the kinds whose moisture is a soil count (KVR3, KVR4, KVR97); any
// other kind's copy keeps its values, and the exit status says nothing was calibrated.
TEST_F(ReaderCliTest, ConvertKeepsSecondsAndCalibratesOnlySoilCounts) {
  const auto two = [](const char* first, const char* second) { return std::vector<std::string>{first, second}; };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* options;
    int exit;
    bool refused;     // "cannot be calibrated" said
    bool sameLines;   // the copy holds the file's lines
    const char* mvs;  // field 8 of the copy's first line (after the water content)
  };
  const Case cases[] = {
      {"Varnek seconds",
       two("0;13.03.2024 00:00:00;4;8.5;12.0625;12.4375;1605;202;0;", "1;13.03.2024 00:00:10;4;-100;-100;-100;1603;202;0;"),
       "", 0, false, true, nullptr},
      {"dendrometer", two("0;2024.03.13 00:00;4;21.5;-200;-200;1234;205;0;", "1;2024.03.13 00:15;4;21.5;-200;-200;1240;205;0;"),
       " --calibrate Sand", 1, true, true, nullptr},
      {"Thermochron", two("0;2024.03.13 00:00;4;21.5;-200;-200;-200;204;0;", "1;2024.03.13 00:15;4;21.5;-200;-200;-200;204;0;"),
       " --calibrate Sand", 1, true, true, nullptr},
      {"KVR97", two("0;2024.03.13 00:00;4;21.5;20;19;1234;207;0;", "1;2024.03.13 00:15;4;21.5;20;19;1240;207;0;"),
       " --calibrate Sand", 0, false, false, "207"},
      {"KVR4", two("0;2024.03.13 00:00;4;21.5;20;19;1234;202;0;", "1;2024.03.13 00:15;4;21.5;20;19;1240;202;0;"),
       " --calibrate Sand", 0, false, false, "202"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = WriteLines("data_94000017_c.csv", c.lines);
    const CliRun r = Cli("convert " + Q(file) + c.options + " --out " + Q(dir / "conv"), true);
    EXPECT_EQ(r.exit, c.exit) << r.out;
    EXPECT_EQ(r.out.find("This device cannot be calibrated: the copy keeps its values") != std::string::npos, c.refused)
        << r.out;
    const auto copy = ReadLines(dir / "conv/conv_data_94000017_c.csv");
    if (c.sameLines) {
      EXPECT_EQ(copy, c.lines);
    }
    if (c.mvs) {
      ASSERT_FALSE(copy.empty());
      std::vector<std::string> f;
      for (std::size_t at = 0, next; (next = copy[0].find(';', at)) != std::string::npos; at = next + 1)
        f.push_back(copy[0].substr(at, next - at));
      ASSERT_GT(f.size(), 8u) << copy[0];
      EXPECT_EQ(f[8], c.mvs) << copy[0];
    }
  }
}

TEST_F(ReaderCliTest, AveragesAndValidate) {
  // Two windows of one day: 00:00-11:59 and 12:00-23:59, values 1 2 3 and 5 7.
  const auto file = WriteLines("data_94000017_v.csv", {
                                                          "0;2024.03.13 00:00;0;1;1;1;100;202;0;",
                                                          "1;2024.03.13 00:15;0;2;2;2;200;202;0;",
                                                          "2;2024.03.13 00:30;0;3;3;3;300;202;0;",
                                                          "3;2024.03.13 12:00;0;5;5;5;500;202;0;",
                                                          "4;2024.03.13 12:15;0;7;7;7;700;202;0;",
                                                          "5;2024.03.13 12:15;0;7;7;7;700;202;0;",
                                                      });
  const CliRun avg = Cli("averages " + Q(file) + " --windows 2 --out " + Q(dir / "avg"));
  ASSERT_EQ(avg.exit, 0) << avg.out;
  ASSERT_EQ(avg.out.substr(0, 6), "saved ");
  const std::string path = avg.out.substr(6, avg.out.rfind(' ', avg.out.size() - 8) - 6);
  EXPECT_EQ(avg.out.substr(avg.out.size() - 9), " 2 lines\n");
  const auto rows = ReadLines(path);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 2), "0;");
  EXPECT_NE(rows[0].find(";2;2;2;200;2;2;2;200"), std::string::npos) << rows[0];
  EXPECT_EQ(Cli("averages " + Q(file)).exit, 2);

  const CliRun validate = Cli("validate " + Q(file) + " --now \"2024-03-13 12:20:00\"");
  EXPECT_EQ(validate.exit, 1);  // holes and a duplicate
  EXPECT_NE(validate.out.find("Last event;before 5 min.;passed\n"), std::string::npos) << validate.out;
  EXPECT_NE(validate.out.find("Redundant data;1 duplicit events;failed\n"), std::string::npos) << validate.out;
  EXPECT_NE(validate.out.find("saved " + (dir / "_data_94000017_v.csv").string() + " 5 lines\n"), std::string::npos)
      << validate.out;
  EXPECT_EQ(Cli("validate " + Q(file) + " --now yesterday").exit, 2);
}

TEST_F(ReaderCliTest, ValidateReadsTheLastSavedLineInTheFilesFormat) {
  const auto file = WriteLines("data_94000019_f.csv", {
                                                          "0;13.03.2024 00:00:00;0;1;1;1;100;203;0;",
                                                          "1;13.03.2024 00:15:00;0;2;2;2;200;203;0;",
                                                          "2;13.03.2024 00:30:00;0;3;3;3;300;203;0;",
                                                      });
  const CliRun r = Cli("validate " + Q(file) + " --now \"2024-03-13 00:35:00\"");
  EXPECT_NE(r.out.find("Last event;before 5 min.;passed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Last saved event;before 5 min.;passed\n"), std::string::npos) << r.out;
}

TEST_F(ReaderCliTest, ValidateTakesTheModeFromTheSettingsOrTheOption) {
  // A data file does not carry the logger's mode; the interval check needs one.
  const auto file = WriteLines("data_94000018_m.csv", {
                                                          "0;2024.03.13 00:00;0;1;1;1;100;202;0;",
                                                          "1;2024.03.13 00:15;0;2;2;2;200;202;0;",
                                                          "2;2024.03.13 00:30;0;3;3;3;300;202;0;",
                                                      });
  const struct {
    std::string option;
    std::string line;
  } cases[] = {
      {"", "Between measures;15 min;passed\n"},            // the Mode setting's default: 15 minutes
      {" --mode 1", "Between measures;15 min;passed\n"},
      {" --mode 5", "Between measures;15 min;failed\n"},  // 1 to 4 minutes
  };
  for (const auto& c : cases) {
    const CliRun r = Cli("validate " + Q(file) + " --now \"2024-03-13 00:35:00\"" + c.option);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.option << "\n" << r.out;
  }
  EXPECT_EQ(Cli("validate " + Q(file) + " --mode x").exit, 2);
}

TEST_F(ReaderCliTest, RebuiltFromTheCommandLogAsDownloaded) {
  // Each simulated download is rebuilt from its command log into the same data file,
  // also behind transport faults, a flash read fault and for a Varnek logger.
  struct Case {
    std::string scenario;
    int loggers;
  };
  const Case cases[] = {{"kvr4", 1}, {"faults", 1}, {"zero", 1}, {"varnek", 1}, {"two", 2}};
  for (const Case& c : cases) {
    const auto out = dir / c.scenario / "out";
    const CliRun download = Cli("download --simulate=" + c.scenario + " --count " + std::to_string(c.loggers) + " --out " + Q(out));
    if (download.exit == 2) GTEST_SKIP() << "quern-cli has no simulated download";
    ASSERT_EQ(download.exit, 0) << c.scenario;
    std::vector<std::filesystem::path> logs;
    std::map<std::string, std::filesystem::path> latest;  // newest data file per serial
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("command_")) logs.push_back(e.path());
      if (name.starts_with("data_")) {
        auto& slot = latest[name.substr(5, 8)];
        if (slot.empty() || std::filesystem::last_write_time(e.path()) >= std::filesystem::last_write_time(slot)) slot = e.path();
      }
    }
    ASSERT_FALSE(logs.empty()) << c.scenario;
    std::sort(logs.begin(), logs.end());
    const auto rebuilt = dir / c.scenario / "rebuilt";
    // The last log holds the whole run.
    ASSERT_EQ(Cli("rebuild " + Q(logs.back()) + " --out " + Q(rebuilt)).exit, 0) << c.scenario;
    ASSERT_EQ(latest.size(), static_cast<std::size_t>(c.loggers)) << c.scenario;
    for (const auto& [serial, file] : latest) {
      std::filesystem::path mine;
      for (const auto& e : std::filesystem::directory_iterator(rebuilt))
        if (e.path().filename().string().starts_with("data_" + serial)) mine = e.path();
      ASSERT_FALSE(mine.empty()) << c.scenario << " " << serial;
      EXPECT_EQ(ReadLines(mine), ReadLines(file)) << c.scenario << " " << serial;
    }
  }
}

}  // namespace
}  // namespace quern
